#pragma once

#include <string>
#include <string_view>
#include <vector>

// The source's lines by the reading rules, written out plainly as a
// reference: LF ends a line and a CR right before it goes with it, the first
// 0x1A ends the data, a final LF is followed by one more (empty) line, and
// each line's text ends at its first NUL.
inline std::vector<std::string> source_lines(std::string_view data) {
    data = data.substr(0, data.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = data.find('\n', start);
        std::string line(data.substr(start, lf == std::string_view::npos ? lf : lf - start));
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line.substr(0, line.find('\0')));
        if (lf == std::string_view::npos) {
            return lines;
        }
        start = lf + 1;
    }
}
