// facefold as a library: converts a map from the Worldcraft 3.3 form
// ("mapversion" "220", two texture axes on every face) into the standard
// map format, or the other way, by path or in memory.
//
// Every call returns its result as a value: no exception of the library's
// own leaves this interface (what a caller's callback throws passes
// through), and nothing is printed. Nothing of the process is changed
// either (no signal handler, no signal mask) unless an option asks for it;
// a closed pipe fails a write instead of ending the program. What a console shows (progress,
// warnings, errors) reaches the caller through the callbacks and the
// result, for it to show as it likes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace facefold {

// Worldcraft 3.3 maps into standard ones, or standard maps into the
// Worldcraft 3.3 form.
enum class conversion_direction { to_standard, to_valve };

struct conversion_options {
    conversion_direction direction = conversion_direction::to_standard;
    // Into the standard form: rotation, scales and shifts fitted so that
    // textures look as they did with their axes. The other way the
    // conversion is exact, and this changes nothing.
    bool keep_alignment = false;
    // Every warning goes to the warning callback; otherwise only the first
    // ten do, and the result counts them all.
    bool all_warnings = false;
    // For a program that found standard input, output or error closed when
    // it started and opened them on the null device: a destination naming
    // such a stream (/dev/stdout) is refused as a closed descriptor rather
    // than written to the null device. A library caller leaves these unset.
    std::array<bool, 3> closed_standard_streams{};
    // For a program that Ctrl+C or a termination signal ends: while the
    // temporary file beside the destination has a name, such an
    // interruption removes it before the program ends. This installs
    // handlers for those signals (on Windows, a console control handler)
    // that stay for the rest of the program, and guards one conversion at a
    // time. Left off, nothing of the process is touched; a temporary file
    // that a program killed meanwhile leaves behind is removed by the next
    // conversion into the same destination.
    bool remove_temporary_on_interrupt = false;
};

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
    brace_after_face_kept,       // written after the face, as map structure
    brush_on_one_line,           // a face after a brace on one line: copied unchanged
    map_ends_in_entity,          // the source may be cut short
    map_ends_in_brush,           // the source may be cut short
    closing_brace_without_block, // a closing brace where no block is open
};
// The warning in words, as the command line prints it.
const char* warning_text(warning_kind kind);

// Something the conversion did that the user may want to look at, by the
// line of the source it concerns. A face line also names its brush as
// editors and compilers number them: the entity among the map's top-level
// blocks and the brush among the blocks directly inside it, from 0; a map
// that ends inside an entity names that entity.
struct warning {
    std::uint64_t line = 0; // from 1
    warning_kind kind = warning_kind::face_not_source_form;
    bool in_brush = false; // entity and brush are known
    std::uint64_t entity = 0;
    std::uint64_t brush = 0;
    // warning_text(kind), which for a map that ends inside a brush counts
    // the usual two open blocks: the text here counts those left open
    const char* text = "";
    bool in_entity = false;        // the entity is known, and where in_brush the brush too
    std::uint64_t open_blocks = 0; // where the map ends inside a block: the blocks left open
};

// What the faces came to, for a closing note.
struct face_counts {
    std::uint64_t rewritten = 0;      // faces written in the destination's form
    std::uint64_t look_different = 0; // of those, faces whose texture shows differently
    std::uint64_t fixable = 0;        // of those, faces keep_alignment would keep
    // Faces not among those: 45-degree faces that look the same or not by
    // how the compiler rounds their plane.
    std::uint64_t depends_on_compiler = 0;
    // Converting to the standard form: the face lines that are not in the
    // Worldcraft 3.3 form but in the standard one; converting into the
    // Worldcraft 3.3 form, those in that form already.
    std::uint64_t standard_form = 0;
    std::uint64_t valve_form = 0;
};

// How a conversion ended. Unless it is `converted`, the destination is as
// it was before the call (a stream, written in place, may hold part of a
// map where reading or writing failed on the way, and so may a destination
// whose copy of the complete map failed: see kept_map).
enum class outcome {
    converted,
    source_unopenable, // the system's reason given
    source_unreadable, // the system's reason given
    source_empty,
    source_utf16,                  // UTF-16 text: to be saved as 8-bit text
    source_binary,                 // not map text
    source_changed,                // the source changed while it was read
    same_file,                     // source and destination are one file
    destination_unopenable,        // the system's reason given
    destination_busy,              // another run is writing it
    destination_is_worldcraft_map, // converting to the standard form: never replaced
    destination_is_standard_map,   // converting to the Worldcraft 3.3 form: never replaced
    destination_unwritable,        // the system's reason given
    out_of_memory,
    // Standard output is a disk file that cannot be identified (Windows
    // programs under Wine started from a Unix shell): an existing
    // destination may be that very file, and is not replaced.
    destination_may_be_standard_output,
};

struct conversion_result {
    outcome status = outcome::converted;
    std::string reason; // the system's words where it gave them, else ""
    face_counts faces;
    std::uint64_t warnings = 0; // of all kinds, all of them counted
    // Where the complete map was left when it could be put neither over the
    // destination nor into it (a copy into a destination that refused to be
    // replaced failed, or another run was writing it): a file beside the
    // destination that holds the whole map; "" otherwise. A later
    // conversion into the same destination removes it.
    std::string kept_map;
    bool converted() const { return status == outcome::converted; }
};

// What a caller hears while a map converts; any of them may be empty. They
// are called on the caller's thread. An exception thrown by one (a way to
// cancel) passes through the call that made it as it was thrown, and the
// destination is left as it was, except a file written in place (see the
// README), which, as on any failure on the way, may hold part of the map
// once it has started to change.
//
// A file written in place (one with several names, one in a folder that
// admits no new file, a descriptor's file) starts to change when the first
// bytes of the map are written to it, and is emptied only then. With a
// progress callback and a source of known size, that is after the first
// progress event has returned (with the first block of 256 KiB of the map
// converted after it, or when the map ends), unless more than a quarter of
// the source's size of the map is converted before that event (long lines
// may put it off), when it is then; without one, it is when the first
// 256 KiB of the map are converted, or when the map ends. So an exception
// from `started`, from the first progress event, or from a warning before
// it leaves such a file as it was; so does every event of a map that
// converts to less than 256 KiB.
struct conversion_events {
    // The source has proved to be a map and is about to be converted; a
    // file written in place is still as it was. Called once, before any
    // other event.
    std::function<void()> started;
    // The share of the source read so far, in percent, when a line ends on
    // a new multiple of ten (10, 20 ...); a multiple passed within a line is
    // not told. Only for a source of known size. The share counts the text
    // of lines, not their line ends, so the last may be below 100.
    std::function<void(int percent)> progress;
    // Each warning as it is found (the first ten unless all_warnings).
    std::function<void(const warning&)> warned;
};

// Conversions on several threads at once are independent of each other.
//
// Converts the file `source` into the file `destination`, with every
// promise of the command line: the destination is replaced in one step once
// the map is complete (a failed or interrupted conversion leaves it as it
// was), or, where it may be written but not replaced (a sticky folder, a
// file mounted by itself), the complete map is copied into it; a file
// written in place is locked against other runs; the map has reached the
// device (fsync, FlushFileBuffers) when the conversion returns `converted`;
// and a destination that is its own source, or a map of the form converted
// from, is refused. Paths are UTF-8. A destination that names one of the
// program's descriptors (/dev/stdout) is written at its position. An empty
// path is refused before anything is read, with the reason "empty path"
// (`source_unopenable` or `destination_unopenable`).
conversion_result convert_map(const std::string& source, const std::string& destination,
                              const conversion_options& options = {},
                              const conversion_events& events = {});

// Takes the next bytes of the destination; false when they could not be
// taken, which ends the conversion as `destination_unwritable`.
using byte_writer = std::function<bool(const char* data, std::size_t size)>;
// Reads up to `capacity` bytes into `buffer`: the count, 0 at the end of the
// source, or a negative count when reading failed (`source_unreadable`, as
// is a count above `capacity`).
using byte_reader = std::function<std::ptrdiff_t(char* buffer, std::size_t capacity)>;

// Converts a map held in memory, or read through `read`, into the bytes
// handed to `write`, which are what the file would hold.
conversion_result convert_bytes(std::string_view source, const byte_writer& write,
                                const conversion_options& options = {},
                                const conversion_events& events = {});
conversion_result convert_bytes(const byte_reader& read, const byte_writer& write,
                                const conversion_options& options = {},
                                const conversion_events& events = {});

// The file `path` is a map of the form that converting in `direction`
// reads (a Worldcraft 3.3 map for to_standard), by its first 64 KiB: the
// test by which a destination is refused.
bool names_source_map(const std::string& path, conversion_direction direction);

} // namespace facefold
