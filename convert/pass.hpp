// The conversion pass: reads a map line by line and writes it in the other
// form, rewriting face lines, the map-version line and the format comment
// and copying every other line, with CR LF line ends.
#pragma once

#include "convert/face_line.hpp"
#include "convert/line_reader.hpp"
#include "convert/progress.hpp"
#include "convert/streams.hpp"
#include "facefold/facefold.hpp"

#include <cstdint>
#include <vector>

namespace facefold {

// The brush a face line belongs to, as editors and compilers number them:
// the entity among the map's top-level brace blocks and the brush (or patch)
// among the blocks directly inside it, each counted from 0 in file order.
struct brush_number {
    std::uint64_t entity = 0;
    std::uint64_t brush = 0;
    bool known = false;        // the line stands in a brush
    bool entity_known = false; // the line stands in an entity, in a brush or not
};

struct warning_list {
    static constexpr std::size_t shown_limit = 10; // shown unless every warning is asked for
    struct entry {
        std::uint64_t line;
        warning_kind kind;
        brush_number brush;        // of a face line, or where the map ends
        std::uint64_t open_blocks; // where the map ends inside a block
    };
    // What takes each warning as it is found, where every one is asked for:
    // then none is kept, and memory stays the same however many there are.
    struct taker {
        void* context = nullptr;
        void (*take)(void* context, const entry& warning) = nullptr;
    };
    entry first[shown_limit]; // the first shown_limit warnings, unless `each` took them
    taker each;
    std::uint64_t count = 0; // of all warnings

    // The warnings kept, in order.
    std::vector<entry> kept() const;
};
void add_warning(warning_list& warnings, std::uint64_t line, warning_kind kind,
                 const brush_number& brush = {}, std::uint64_t open_blocks = 0);

// The warning in words: warning_text(kind), with the count of the blocks
// left open where the map ends inside a brush.
const char* warning_text(const warning_list::entry& warning);

struct pass_report {
    warning_list warnings;
    face_counts faces;
};

struct pass_settings {
    face_options faces;
    progress_ticks* ticks = nullptr; // reports progress against `source_size` after every line
    std::uint64_t source_size = 0;
    // Faces of the usual shape read where they stand in the block (never in
    // a build without fast paths): off, every line goes to the general
    // reader, as where a test holds the two readers against each other.
    bool in_block_faces = true;
    conversion_direction direction = conversion_direction::to_standard;
};

enum class pass_status { completed, read_failed, source_changed, write_failed, out_of_memory };

// The line loop over an opened source and destination. Stops at the first
// failed write; the caller flushes `out`.
pass_status convert_lines(line_reader& reader, output_buffer& out, pass_report& report,
                          const pass_settings& settings = {});

} // namespace facefold
