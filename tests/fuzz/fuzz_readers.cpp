// Holds the in-block face reader against the general one: every input is
// converted with both, at a block size taken from its first byte, and the
// two passes must give the same bytes, the same warnings on the same lines,
// the same counts for the note and the same status.
#include "convert/convert_map.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct pass_result {
    facefold::pass_status status = facefold::pass_status::completed;
    std::string destination;
    facefold::pass_report report;
};

pass_result convert(std::string_view source, std::size_t block_size, bool in_block_faces,
                    bool keep_alignment) {
    pass_result r;
    facefold::memory_source memory{source};
    facefold::line_reader reader =
        facefold::make_line_reader(facefold::make_source(memory), block_size);
    facefold::output_buffer out =
        facefold::make_output_buffer(facefold::make_sink(r.destination), block_size);
    facefold::pass_settings settings;
    settings.faces.keep_alignment = keep_alignment;
    settings.in_block_faces = in_block_faces;
    r.report.warnings.keep_all = true; // every warning compared
    r.status = facefold::convert_lines(reader, out, r.report, settings);
    facefold::flush(out);
    return r;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "the readers differ: %s\n", what);
    std::abort();
}

void compare(const pass_result& fast, const pass_result& general) {
    if (fast.status != general.status) {
        fail("status");
    }
    if (fast.destination != general.destination) {
        fail("destination bytes");
    }
    const facefold::warning_list& a = fast.report.warnings;
    const facefold::warning_list& b = general.report.warnings;
    if (a.count != b.count) {
        fail("number of warnings");
    }
    const std::vector<facefold::warning_list::entry> x_kept = a.kept(), y_kept = b.kept();
    for (std::size_t i = 0; i < x_kept.size() && i < y_kept.size(); ++i) {
        if (x_kept[i].line != y_kept[i].line || x_kept[i].kind != y_kept[i].kind) {
            fail("a warning");
        }
    }
    const facefold::face_counts& x = fast.report.faces;
    const facefold::face_counts& y = general.report.faces;
    if (x.rewritten != y.rewritten || x.look_different != y.look_different ||
        x.fixable != y.fixable || x.depends_on_compiler != y.depends_on_compiler) {
        fail("the counts of the note");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // Mostly large blocks, so that most lines are read where they stand;
    // small ones put block ends inside lines.
    const std::size_t block_size = (data[0] & 0xC0) != 0 ? 4096 : 1 + data[0] % 64;
    const bool keep_alignment = (data[0] & 0x20) != 0;
    const std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
    const pass_result general = convert(source, block_size, false, keep_alignment);
    compare(convert(source, block_size, true, keep_alignment), general);
    return 0;
}
