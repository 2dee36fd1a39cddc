#pragma once

#include <string>
#include <string_view>
#include <vector>

// The source's lines by the reading rules, written out plainly as a
// reference: LF, CR LF and a lone CR each end a line, the first 0x1A ends
// the data, a final line end is followed by one more (empty) line, and each
// line's text ends at its first NUL.
inline std::vector<std::string> source_lines(std::string_view data) {
    data = data.substr(0, data.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = data.find_first_of("\r\n", start);
        std::string line(data.substr(start, end == std::string_view::npos ? end : end - start));
        lines.push_back(line.substr(0, line.find('\0')));
        if (end == std::string_view::npos) {
            return lines;
        }
        start = end + 1;
        if (data[end] == '\r' && start < data.size() && data[start] == '\n') {
            ++start;
        }
    }
}
