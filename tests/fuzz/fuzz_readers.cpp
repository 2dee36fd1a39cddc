// Holds the in-block face readers against the general ones, in both
// directions: every input is converted with both, at a block size and in a
// direction taken from its first byte, and the two passes must give the
// same bytes, the same warnings on the same lines and brushes, the same
// counts for the notes and the same status.
#include "convert/pass.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct pass_result {
    facefold::pass_status status = facefold::pass_status::completed;
    std::string destination;
    facefold::pass_report report;
    std::vector<facefold::warning_list::entry> warnings; // every one, as the pass found them
};

pass_result convert(std::string_view source, std::size_t block_size, bool in_block_faces,
                    bool keep_alignment, facefold::conversion_direction direction) {
    pass_result r;
    facefold::memory_source memory{source};
    facefold::line_reader reader =
        facefold::make_line_reader(facefold::make_source(memory), block_size);
    facefold::output_buffer out =
        facefold::make_output_buffer(facefold::make_sink(r.destination), block_size);
    facefold::pass_settings settings;
    settings.direction = direction;
    settings.faces.keep_alignment = keep_alignment;
    settings.in_block_faces = in_block_faces;
    r.report.warnings.each = {
        &r.warnings, [](void* context, const facefold::warning_list::entry& w) {
            static_cast<std::vector<facefold::warning_list::entry>*>(context)->push_back(w);
        }};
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
    if (fast.report.warnings.count != general.report.warnings.count ||
        fast.warnings.size() != general.warnings.size()) {
        fail("number of warnings");
    }
    for (std::size_t i = 0; i < fast.warnings.size(); ++i) {
        const facefold::warning_list::entry& x = fast.warnings[i];
        const facefold::warning_list::entry& y = general.warnings[i];
        if (x.line != y.line || x.kind != y.kind || x.brush.known != y.brush.known ||
            x.brush.entity_known != y.brush.entity_known || x.brush.entity != y.brush.entity ||
            x.brush.brush != y.brush.brush || x.open_blocks != y.open_blocks) {
            fail("a warning");
        }
    }
    const facefold::face_counts& x = fast.report.faces;
    const facefold::face_counts& y = general.report.faces;
    if (x.rewritten != y.rewritten || x.look_different != y.look_different ||
        x.fixable != y.fixable || x.depends_on_compiler != y.depends_on_compiler ||
        x.standard_form != y.standard_form || x.valve_form != y.valve_form) {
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
    const facefold::conversion_direction direction =
        (data[0] & 0x10) != 0 ? facefold::conversion_direction::to_valve
                              : facefold::conversion_direction::to_standard;
    const std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
    const pass_result general = convert(source, block_size, false, keep_alignment, direction);
    compare(convert(source, block_size, true, keep_alignment, direction), general);
    return 0;
}
