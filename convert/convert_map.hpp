// The conversion pass: reads a map line by line and writes it in the other
// form, rewriting face lines, the map-version line and the format comment
// and copying every other line, with CR LF line ends.
#pragma once

#include "convert/face_line.hpp"
#include "convert/line_reader.hpp"
#include "convert/platform.hpp"
#include "convert/progress.hpp"
#include "convert/streams.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace facefold {

// Worldcraft 3.3 maps into standard ones, or standard maps into the
// Worldcraft 3.3 form.
enum class conversion_direction { to_standard, to_valve };

enum class warning_kind {
    face_not_source_form,   // not in the Worldcraft 3.3 form, converting to the standard one
    face_not_standard_form, // not in the standard form, converting from it
    face_already_valve,     // in the Worldcraft 3.3 form already, converting into it
    collinear_points,
    text_after_v_scale,
    nul_byte,
    data_after_eof_byte,
    texture_sheared,
    axis_along_normal,
    depends_on_compiler,
};
const char* warning_text(warning_kind kind);

// The brush a face line belongs to, as editors and compilers number them:
// the entity among the map's top-level brace blocks and the brush (or patch)
// among the blocks directly inside it, each counted from 0 in file order.
struct brush_number {
    std::uint64_t entity = 0;
    std::uint64_t brush = 0;
    bool known = false; // the line stands in a brush
};

struct warning_list {
    static constexpr std::size_t shown_limit = 10; // shown unless every warning is asked for
    struct entry {
        std::uint64_t line;
        warning_kind kind;
        brush_number brush; // of a face line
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
                 const brush_number& brush = {});

// What the faces of a pass came to, for the closing note.
struct face_counts {
    std::uint64_t rewritten = 0;      // faces written in the standard form
    std::uint64_t look_different = 0; // of those, faces whose texture shows differently
    std::uint64_t fixable = 0;        // of those, faces --keep-alignment would keep
    // Faces not among those: 45-degree faces that look the same or not by
    // how the compiler rounds their plane.
    std::uint64_t depends_on_compiler = 0;
    // Converting to the standard form: the face lines that are not in the
    // Worldcraft 3.3 form but in the standard one; converting into the
    // Worldcraft 3.3 form, those in that form already.
    std::uint64_t standard_form = 0;
    std::uint64_t valve_form = 0;
};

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

// The note that tells how many faces look different, "" when none does.
std::string alignment_note_text(const char* source_path, const face_counts& faces,
                                bool keep_alignment);
// The notes at the end of a pass in `direction`, "" for none.
std::string closing_notes(const char* source_path, const face_counts& faces,
                          conversion_direction direction, bool keep_alignment);

// How much of an existing destination is read to tell a Worldcraft 3.3 map.
constexpr std::size_t wc_map_check_bytes = 64 * 1024;
// And the bytes after it that are read to tell whether a line ends there,
// in UTF-16 too.
constexpr std::size_t wc_map_check_lookahead = 2;

// `text` holds the map-version line or a face in the Worldcraft 3.3 form,
// as the conversion reads them.
bool looks_like_worldcraft_map(std::string_view text);
// `text` holds a standard face line and nothing in the Worldcraft 3.3 form:
// a standard map, which converting into the Worldcraft 3.3 form never
// replaces.
bool looks_like_standard_map(std::string_view text);
// The file that `path` names is a Worldcraft 3.3 map, by its first
// wc_map_check_bytes: what the command line takes for a source, and what is
// never replaced.
bool names_worldcraft_map(const char* path);
// The same for a standard map.
bool names_standard_map(const char* path);

// The first `limit` bytes of `start`, the start of an existing destination,
// as looks_like_worldcraft_map reads them: UTF-16 text (with a byte-order
// mark, or with a NUL in every other place) as 8-bit text, held in
// `decoded`, and without a last line that goes on past them, as the bytes
// after them tell.
std::string_view destination_check_text(std::string_view start, std::size_t limit,
                                        std::string& decoded);

struct convert_options {
    conversion_direction direction = conversion_direction::to_standard;
    bool keep_alignment = false;
    // Where progress and completion go, where the "* ERROR" lines go, and
    // where the reasons of errors, the warnings and the note go; nothing is
    // printed where one is null.
    std::FILE* messages = stdout;
    std::FILE* errors = stdout;
    std::FILE* notes = stderr;
    // Every warning is printed as it is found, not only the first ten after
    // the completion message.
    bool all_warnings = false;
    // The standard streams that were closed when the program started: a
    // destination naming one of them is no stream to write.
    standard_streams streams;
};

// An error of the run: its "* ERROR" line to `errors`, then, on `notes`,
// "facefold: PATH: REASON" with the file it concerns, so that in a batch
// every failure names its map. `reason` is the system's words; null, the
// error's own words are used (from "* ERROR: Source file is empty.",
// "source file is empty").
void report_error(std::FILE* errors, std::FILE* notes, const char* message, const char* path,
                  const char* reason = nullptr);

// The whole conversion of one file into another, with its console messages.
// Returns true when the destination was written completely.
bool convert_map(const char* source_path, const char* destination_path,
                 const convert_options& options = {});

} // namespace facefold
