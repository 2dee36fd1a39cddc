// Fuzzes the whole conversion pass over memory, with blocks of every size.
// The destination must follow line by line from the source: one line each,
// less the dropped map-version lines, each what the single-line rules give.
#include "convert/pass.hpp"

#include "../source_lines.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::size_t line) {
    std::fprintf(stderr, "property broken: %s (source line %zu)\n", what, line);
    std::abort();
}

std::string expected_line(const std::string& line, bool& dropped) {
    dropped = false;
    if (facefold::is_face_line(line)) {
        std::string face;
        facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(face), 64);
        facefold::face_fields fields;
        const bool copied = facefold::translate_face(line, fields, out).outcome ==
                            facefold::face_outcome::not_source_form;
        facefold::flush(out);
        return copied ? line : face;
    }
    std::string body = line.substr(facefold::indentation_length(line));
    body.erase(body.find_last_not_of(" \t") + 1);
    // The map-version line: its two words with blanks or tabs between.
    const std::string word = "\"mapversion\"";
    const std::string version = "\"220\"";
    if (body.size() > word.size() + version.size() && body.compare(0, word.size(), word) == 0 &&
        body.compare(body.size() - version.size(), version.size(), version) == 0 &&
        body.find_first_not_of(" \t", word.size()) == body.size() - version.size()) {
        dropped = true;
        return "";
    }
    // A format header: the word rewritten, the blanks and tabs around it kept.
    const std::pair<const char*, const char*> headers[] = {
        {"// Format: Valve", "// Format: Standard"},
        {"// Format: Quake2 (Valve)", "// Format: Quake2"},
        {"// Format: Quake3 (Valve)", "// Format: Quake3 (legacy)"}};
    for (const auto& [source, destination] : headers) {
        if (body == source) {
            const std::size_t before = facefold::indentation_length(line);
            return line.substr(0, before) + destination + line.substr(before + body.size());
        }
    }
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // Small blocks drive lines across block ends; large ones let most lines
    // be read where they stand in the block.
    const std::size_t block_size = (data[0] & 0x80) != 0 ? 4096 : 1 + data[0] % 64;
    const std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);

    facefold::memory_source memory{source};
    facefold::line_reader reader =
        facefold::make_line_reader(facefold::make_source(memory), block_size);
    std::string destination;
    facefold::output_buffer out =
        facefold::make_output_buffer(facefold::make_sink(destination), block_size);
    facefold::pass_report report;
    int ticks = 0;
    facefold::progress_ticks progress{&ticks,
                                      [](void* count, int) { ++*static_cast<int*>(count); }};
    if (facefold::convert_lines(reader, out, report, {{}, &progress, source.size() + 1}) !=
            facefold::pass_status::completed ||
        !facefold::flush(out)) {
        fail("the pass did not complete", 0);
    }

    std::size_t at = 0;
    const std::vector<std::string> lines = source_lines(source);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bool dropped = false;
        // A UTF-8 byte-order mark stays, and the first line is read after it.
        const std::string mark = "\xEF\xBB\xBF";
        const bool marked = i == 0 && lines[i].compare(0, 3, mark) == 0;
        std::string expected = expected_line(marked ? lines[i].substr(3) : lines[i], dropped);
        if (marked) {
            if (destination.compare(0, 3, mark) != 0) {
                fail("the byte-order mark is not kept", 1);
            }
            at = 3;
        }
        if (dropped) {
            continue;
        }
        const std::size_t end = destination.find("\r\n", at);
        if (end == std::string::npos) {
            fail("the destination ends early", i + 1);
        }
        if (std::string_view(destination).substr(at, end - at) != expected) {
            fail("a destination line differs", i + 1);
        }
        at = end + 2;
    }
    if (at != destination.size()) {
        fail("the destination has more lines than the source", lines.size());
    }
    if (reader.consumed_chars > source.size()) {
        fail("more characters counted than the source has", lines.size());
    }
    return 0;
}
