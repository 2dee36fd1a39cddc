#include "convert/convert_map.hpp"

#include "convert/background_writer.hpp"
#include "convert/destination.hpp"
#include "convert/digits.hpp"
#include "convert/fast_paths.hpp"
#include "convert/platform.hpp"
#include "convert/shown_path.hpp"
#include "convert/usual_face.hpp"
#include "convert/usual_standard_face.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace facefold {
namespace {

static_assert(block_padding >= usual_face_read_ahead,
              "faces are read where they stand in the block, and a little past their end");

// Editors write a header comment naming the file's format, and some choose
// their parser by it, so it must name the format written.
struct header_rewrite {
    std::string_view source;
    std::string_view destination;
};
constexpr header_rewrite header_rewrites[] = {
    {"// Format: Valve", "// Format: Standard"},
    {"// Format: Quake2 (Valve)", "// Format: Quake2"},
    {"// Format: Quake3 (Valve)", "// Format: Quake3 (legacy)"},
};
// The same headers, the other way.
constexpr header_rewrite header_rewrites_to_valve[] = {
    {"// Format: Standard", "// Format: Valve"},
    {"// Format: Quake2", "// Format: Quake2 (Valve)"},
    {"// Format: Quake3 (legacy)", "// Format: Quake3 (Valve)"},
};

// What a line is, decided once for every way it was read. Blanks and tabs
// around the map-version line and a format header, and between the words of
// the map-version line, change nothing: the line still declares the version
// or format of the source.
enum class line_kind {
    face,
    open_brace,
    close_brace,
    format_header,
    map_version,
    worldspawn_class, // "classname" "worldspawn"
    other
};
struct line_class {
    line_kind kind = line_kind::other;
    std::size_t indentation = 0;
    std::string_view core;                  // the line without the blanks and tabs around it
    const header_rewrite* header = nullptr; // for a format header
};

// `core`, a line without the blanks and tabs around it, is the key line of
// `key` and `value`, both quoted: editors and hand edits separate the two
// words by blanks or tabs, and any other text is another line.
bool is_key_line(std::string_view core, std::string_view key, std::string_view value) {
    if (core.size() <= key.size() + value.size() || core.substr(0, key.size()) != key ||
        core.substr(core.size() - value.size()) != value) {
        return false;
    }
    for (std::size_t i = key.size(); i < core.size() - value.size(); ++i) {
        if (core[i] != ' ' && core[i] != '\t') {
            return false;
        }
    }
    return true;
}

// The map-version line, which the pass and the destination check both go by.
bool is_map_version(std::string_view core) {
    return is_key_line(core, "\"mapversion\"", "\"220\"");
}

// `headers`: the format comments the direction rewrites.
template <std::size_t n>
line_class classify(std::string_view line, const header_rewrite (&headers)[n]) {
    line_class c;
    c.indentation = indentation_length(line);
    c.core = line.substr(c.indentation);
    if (c.core.empty()) {
        return c;
    }
    switch (c.core[0]) {
    case '(':
        c.kind = line_kind::face;
        return c;
    case '{':
        c.kind = line_kind::open_brace;
        return c;
    case '}':
        c.kind = line_kind::close_brace;
        return c;
    case '"': // only these start the lines that can be more than copied
    case '/':
        break;
    default:
        return c;
    }
    while (!c.core.empty() && (c.core.back() == ' ' || c.core.back() == '\t')) {
        c.core.remove_suffix(1);
    }
    if (is_map_version(c.core)) {
        c.kind = line_kind::map_version;
    } else if (is_key_line(c.core, "\"classname\"", "\"worldspawn\"")) {
        c.kind = line_kind::worldspawn_class;
    }
    for (const header_rewrite& h : headers) {
        if (c.core == h.source) {
            c.kind = line_kind::format_header;
            c.header = &h;
        }
    }
    return c;
}

line_class classify(std::string_view line) {
    return classify(line, header_rewrites);
}

// The LF or CR that ends a line of at most 64 bytes from `p`, without a NUL
// or a 0x1A; null for any other line, which read_line then takes. Reads
// eight bytes at a time, up to seven past the line's end (the block allows
// for that).
const char* end_of_short_line(const char* p) {
    for (int n = 0; n < 8; ++n, p += 8) {
        const std::uint64_t word = load_word(p);
        // The bytes below 0x1B, among them NUL, LF, CR and 0x1A: the lowest
        // one exactly, the others perhaps not, so each is looked at.
        std::uint64_t low = (word - 0x1B1B1B1B1B1B1B1Bu) & ~word & 0x8080808080808080u;
        for (; low != 0; low &= low - 1) {
            const char* const c = p + (lowest_set_bit(low) >> 3);
            if (*c == '\n' || *c == '\r') {
                return c;
            }
            if (*c == '\0' || *c == eof_byte) {
                return nullptr;
            }
        }
    }
    return nullptr;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool starts_with_byte_order_mark(std::string_view line) {
    return line.substr(0, byte_order_mark.size()) == byte_order_mark;
}

void put_line_end(output_buffer& out) {
    put(out, "\r\n", 2);
}

void print_warning(std::FILE* notes, const std::string& path, const warning_list::entry& w) {
    if (w.brush.known) {
        std::fprintf(notes, "%s:%llu: warning: %s (entity %llu, brush %llu)\n", path.c_str(),
                     static_cast<unsigned long long>(w.line), warning_text(w.kind),
                     static_cast<unsigned long long>(w.brush.entity),
                     static_cast<unsigned long long>(w.brush.brush));
    } else {
        std::fprintf(notes, "%s:%llu: warning: %s\n", path.c_str(),
                     static_cast<unsigned long long>(w.line), warning_text(w.kind));
    }
}

// The first warnings, after the completion message, and how many more there were.
void print_warnings(std::FILE* notes, const char* source_path, const warning_list& warnings) {
    if (notes == nullptr) {
        return;
    }
    const std::string path = shown_path(source_path);
    const std::vector<warning_list::entry> kept = warnings.kept();
    for (const warning_list::entry& w : kept) {
        print_warning(notes, path, w);
    }
    if (warnings.each.take == nullptr && warnings.count > kept.size()) {
        std::fprintf(notes, "%s: warning: %llu more warnings not shown\n", path.c_str(),
                     static_cast<unsigned long long>(warnings.count - kept.size()));
    }
}

// With --all-warnings, each warning printed as it is found, on a line of
// its own also where it shares the console with the row of ticks.
struct warning_printer {
    std::FILE* notes;
    std::string path;
    std::FILE* messages;
    progress_ticks* ticks;
};

void print_as_found(void* context, const warning_list::entry& w) {
    const warning_printer& p = *static_cast<const warning_printer*>(context);
    if (p.notes == nullptr) {
        return;
    }
    if (p.ticks->row_open) {
        std::fputs("\n", p.messages);
        p.ticks->row_open = false;
    }
    if (p.messages != nullptr) {
        std::fflush(p.messages);
    }
    print_warning(p.notes, p.path, w);
}

} // namespace

const char* warning_text(warning_kind kind) {
    switch (kind) {
    case warning_kind::face_not_source_form:
        return "face line not in Worldcraft 3.3 form, copied unchanged";
    case warning_kind::face_not_standard_form:
        return "face line not in standard form, copied unchanged";
    case warning_kind::face_already_valve:
        return "face line already in Worldcraft 3.3 form, copied unchanged";
    case warning_kind::collinear_points:
        return "face points are collinear: no plane, the floor's texture axes written";
    case warning_kind::text_after_v_scale:
        return "text after the V scale dropped";
    case warning_kind::nul_byte:
        return "NUL byte, rest of line dropped";
    case warning_kind::data_after_eof_byte:
        return "data after end-of-file byte 0x1A ignored";
    case warning_kind::texture_sheared:
        return "texture axes sheared, nearest standard alignment written";
    case warning_kind::axis_along_normal:
        return "texture axis lies along the face normal, written as it stands";
    case warning_kind::depends_on_compiler:
        return "45-degree face: its texture alignment depends on how the compiler rounds its plane";
    }
    return "";
}

std::vector<warning_list::entry> warning_list::kept() const {
    if (each.take != nullptr) {
        return {};
    }
    return std::vector<entry>(first, first + (count < shown_limit ? count : shown_limit));
}

void add_warning(warning_list& warnings, std::uint64_t line, warning_kind kind,
                 const brush_number& brush) {
    if (warnings.each.take != nullptr) {
        warnings.each.take(warnings.each.context, {line, kind, brush});
    } else if (warnings.count < warning_list::shown_limit) {
        warnings.first[warnings.count] = {line, kind, brush};
    }
    ++warnings.count;
}

namespace {

// The brace blocks around a line, as the lines that start with a brace
// open and close them: entities at the top, brushes and patches directly
// inside them, and a patch's own blocks further in.
struct brace_count {
    std::uint64_t depth = 0;
    std::uint64_t entities = 0; // begun so far
    std::uint64_t brushes = 0;  // begun so far in the current entity

    void open() {
        if (depth == 0) {
            ++entities;
            brushes = 0;
        } else if (depth == 1) {
            ++brushes;
        }
        ++depth;
    }
    void close() { depth -= depth != 0; }
    // Of a face line, where the warnings about it need it.
    brush_number brush() const {
        return depth >= 2 ? brush_number{entities - 1, brushes - 1, true} : brush_number{};
    }
};

// Counts a face written in the standard form, with its warnings. In line:
// out of line, the call costs every face more than the counting.
[[gnu::always_inline]] inline void count_face(const face_result& face, std::uint64_t line_number,
                                              const brace_count& braces, bool keep_alignment,
                                              pass_report& report) {
    face_counts& faces = report.faces;
    ++faces.rewritten;
    if (face.outcome == face_outcome::translated_text_dropped) {
        add_warning(report.warnings, line_number, warning_kind::text_after_v_scale, braces.brush());
    }
    if (face.alignment != alignment_note::same) {
        if (face.alignment == alignment_note::depends_on_compiler) {
            ++faces.depends_on_compiler;
            add_warning(report.warnings, line_number, warning_kind::depends_on_compiler,
                        braces.brush());
            return;
        }
        ++faces.look_different;
        if (face.alignment == alignment_note::differs_fixable) {
            ++faces.fixable;
        } else if (keep_alignment) {
            add_warning(report.warnings, line_number,
                        face.alignment == alignment_note::axis_along_normal
                            ? warning_kind::axis_along_normal
                            : warning_kind::texture_sheared,
                        braces.brush());
        }
    }
}

// Counts a face written in the Worldcraft 3.3 form, with its warnings.
[[gnu::always_inline]] inline void count_valve_face(const face_result& face,
                                                    std::uint64_t line_number,
                                                    const brace_count& braces,
                                                    pass_report& report) {
    ++report.faces.rewritten;
    if (face.outcome == face_outcome::translated_text_dropped) {
        add_warning(report.warnings, line_number, warning_kind::text_after_v_scale, braces.brush());
    }
    if (face.alignment == alignment_note::no_plane) {
        add_warning(report.warnings, line_number, warning_kind::collinear_points, braces.brush());
    } else if (face.alignment == alignment_note::depends_on_compiler) {
        ++report.faces.depends_on_compiler;
        add_warning(report.warnings, line_number, warning_kind::depends_on_compiler,
                    braces.brush());
    }
}

// Where the map-version line goes in a map converted into the Worldcraft
// 3.3 form: into the first entity, after its "classname" "worldspawn" line,
// or else before its first brush or its closing brace, whichever comes
// first. A first block that holds faces itself is a brush, not an entity,
// and the map gets none.
struct version_placement {
    enum class state { before_first_entity, in_first_entity, settled };
    state now = state::before_first_entity;

    // The line goes into the destination after the map-version line; its
    // indentation is the one the map-version line takes.
    bool goes_before(line_kind kind, const brace_count& braces) {
        if (now != state::in_first_entity || braces.depth != 1) {
            return false;
        }
        if (kind == line_kind::open_brace || kind == line_kind::close_brace) {
            now = state::settled;
            return true;
        }
        if (kind == line_kind::face) {
            now = state::settled; // bare brushes
        }
        return false;
    }
    // The line goes into the destination before the map-version line.
    bool goes_after(line_kind kind, const brace_count& braces) {
        if (now == state::in_first_entity && braces.depth == 1 &&
            kind == line_kind::worldspawn_class) {
            now = state::settled;
            return true;
        }
        return false;
    }
    void opened(const brace_count& braces) {
        if (now == state::before_first_entity && braces.depth == 1) {
            now = state::in_first_entity;
        }
    }
};

// The pass's state beside the braces: what the line loop keeps from line to
// line apart from the reader and the output.
struct pass_state {
    brace_count braces;
    version_placement version;
};

void put_map_version(output_buffer& out, std::string_view line, std::size_t indentation) {
    put(out, line.substr(0, indentation));
    put(out, "\"mapversion\" \"220\"");
    put_line_end(out);
}

// A face line converting into the Worldcraft 3.3 form.
void convert_face_to_valve(std::string_view line, std::uint64_t line_number,
                           const brace_count& braces, face_fields& fields, output_buffer& out,
                           pass_report& report) {
    const face_result face = translate_standard_face(line, fields, out);
    if (face.outcome != face_outcome::not_source_form) {
        count_valve_face(face, line_number, braces, report);
        return;
    }
    put(out, line);
    const bool valve = read_valve_face(line, fields) != face_outcome::not_source_form;
    report.faces.valve_form += valve ? 1 : 0;
    add_warning(report.warnings, line_number,
                valve ? warning_kind::face_already_valve : warning_kind::face_not_standard_form,
                braces.brush());
}

// A face line converting into the standard form.
void convert_face_to_standard(std::string_view line, std::uint64_t line_number,
                              const brace_count& braces, face_fields& fields, output_buffer& out,
                              pass_report& report, const pass_settings& settings) {
    const face_result face = translate_face(line, fields, out, settings.faces);
    if (face.outcome != face_outcome::not_source_form) {
        count_face(face, line_number, braces, settings.faces.keep_alignment, report);
        return;
    }
    put(out, line);
    add_warning(report.warnings, line_number, warning_kind::face_not_source_form, braces.brush());
    if (read_standard_face(line, fields) != face_outcome::not_source_form) {
        ++report.faces.standard_form;
    }
}

} // namespace

namespace {

// A line that starts with a brace opens or closes a block, and into the
// Worldcraft 3.3 form the map-version line may go before it: what comes
// before the line's own text.
void begin_brace_line(std::string_view line, line_kind kind, std::size_t indentation,
                      pass_state& state, output_buffer& out, bool to_valve) {
    if (to_valve && state.version.goes_before(kind, state.braces)) {
        put_map_version(out, line, indentation);
    }
    if (kind == line_kind::open_brace) {
        state.braces.open();
        state.version.opened(state.braces);
    } else {
        state.braces.close();
    }
}

// A brace alone on its line, as most editors write every brace, ended by a
// line end in the block.
bool is_lone_brace(const char* line) {
    return (line[0] == '{' || line[0] == '}') && (line[1] == '\n' || line[1] == '\r');
}

// The line's destination text, and what it came to; true for a face line.
bool convert_line(std::string_view line, std::uint64_t line_number, pass_state& state,
                  face_fields& fields, output_buffer& out, pass_report& report,
                  const pass_settings& settings) {
    const bool to_valve = settings.direction == conversion_direction::to_valve;
    brace_count& braces = state.braces;
    const line_class c =
        to_valve ? classify(line, header_rewrites_to_valve) : classify(line, header_rewrites);
    if (c.kind == line_kind::open_brace || c.kind == line_kind::close_brace) {
        begin_brace_line(line, c.kind, c.indentation, state, out, to_valve);
        put(out, line);
        put_line_end(out);
        return false;
    }
    if (to_valve && state.version.goes_before(c.kind, braces)) {
        put_map_version(out, line, c.indentation);
    }
    switch (c.kind) {
    case line_kind::face:
        if (to_valve) {
            convert_face_to_valve(line, line_number, braces, fields, out, report);
        } else {
            convert_face_to_standard(line, line_number, braces, fields, out, report, settings);
        }
        put_line_end(out);
        return true;
    case line_kind::open_brace:
    case line_kind::close_brace:
        break;                     // above
    case line_kind::format_header: // the word rewritten, the blanks and tabs around it kept
        put(out, line.substr(0, c.indentation));
        put(out, c.header->destination);
        put(out, line.substr(c.indentation + c.core.size()));
        break;
    case line_kind::map_version:
        // Converting to the standard form, the destination declares no
        // version; into the Worldcraft 3.3 form, it declares it in its place.
        return false;
    case line_kind::worldspawn_class:
    case line_kind::other:
        put(out, line);
        break;
    }
    put_line_end(out);
    if (to_valve && state.version.goes_after(c.kind, braces)) {
        put_map_version(out, line, c.indentation);
    }
    return false;
}

// The next line that is no usual face in the block: a short line where it
// stands, any other as read_line gives it.
std::string_view next_line(line_reader& reader, const char* in_block) {
    if (const char* const end = in_block != nullptr ? end_of_short_line(in_block) : nullptr) {
        take_line(reader, end);
        return std::string_view(in_block, static_cast<std::size_t>(end - in_block));
    }
    return read_line(reader);
}

} // namespace

pass_status convert_lines(line_reader& reader, output_buffer& out, pass_report& report,
                          const pass_settings& settings) {
    face_fields fields;
    const bool to_valve = settings.direction == conversion_direction::to_valve;
    const bool in_block_faces = fast_paths && settings.in_block_faces;
    // Tables of one slot for the form that is not read in the block.
    usual_face_memos memos =
        in_block_faces && !to_valve ? usual_face_memos() : usual_face_memos(0, 0);
    usual_standard_face_memos standard_memos =
        in_block_faces && to_valve ? usual_standard_face_memos() : usual_standard_face_memos(0, 0);
    pass_state state;
    const brace_count& braces = state.braces;
    std::uint64_t line_number = 0;
    while (!reader.at_end) {
        ++line_number;
        // Most lines of a map are faces of the usual shape, read and written
        // where they stand in the block without looking for their end first.
        const char* const in_block = line_in_block(reader);
        face_result face;
        const char* face_end = nullptr;
        if (in_block_faces && in_block != nullptr) {
            face_end =
                to_valve
                    ? translate_usual_standard_face(in_block, fields, standard_memos, out, face)
                    : translate_usual_face(in_block, fields, memos, out, settings.faces, face);
        }
        if (face_end != nullptr) {
            take_line(reader, face_end);
            if (to_valve) {
                state.version.goes_before(line_kind::face, braces);
                count_valve_face(face, line_number, braces, report);
            } else {
                count_face(face, line_number, braces, settings.faces.keep_alignment, report);
            }
            put_line_end(out);
        } else if (fast_paths && in_block != nullptr && is_lone_brace(in_block)) {
            take_line(reader, in_block + 1);
            begin_brace_line(std::string_view(in_block, 1),
                             *in_block == '{' ? line_kind::open_brace : line_kind::close_brace, 0,
                             state, out, to_valve);
            const char text[3] = {*in_block, '\r', '\n'};
            put(out, text, 3);
        } else {
            std::string_view line = next_line(reader, in_block);
            // Editors on Windows may start the file with a UTF-8 byte-order
            // mark; it stays, and the rest is read as any first line.
            if (line_number == 1 && starts_with_byte_order_mark(line)) {
                put(out, byte_order_mark);
                line.remove_prefix(byte_order_mark.size());
            }
            const bool face_line =
                convert_line(line, line_number, state, fields, out, report, settings);
            // The reader decides these, however the line was read; a line
            // taken where it stands in the block has no NUL and does not
            // end the data.
            if (reader.line_had_nul) {
                add_warning(report.warnings, line_number, warning_kind::nul_byte,
                            face_line ? braces.brush() : brush_number{});
            }
            if (reader.at_end && reader.data_after_eof_byte) {
                add_warning(report.warnings, line_number, warning_kind::data_after_eof_byte,
                            face_line ? braces.brush() : brush_number{});
            }
        }
        if (out.failed) {
            return pass_status::write_failed;
        }
        if (settings.ticks != nullptr) {
            report_progress(*settings.ticks, reader.consumed_chars, settings.source_size);
        }
    }
    if (reader.read_failed) {
        return pass_status::read_failed;
    }
    return reader.size_changed ? pass_status::source_changed : pass_status::completed;
}

namespace {

// Whether `test` holds for a line of `text` as the pass reads it, its kind
// and a face record to read it into beside it.
template <typename Test> bool any_line(std::string_view text, Test test) {
    memory_source memory{text};
    line_reader reader = make_line_reader(make_source(memory));
    face_fields fields;
    for (bool first = true; !reader.at_end; first = false) {
        std::string_view line = read_line(reader);
        if (first && starts_with_byte_order_mark(line)) {
            line.remove_prefix(byte_order_mark.size());
        }
        if (test(line, classify(line).kind, fields)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool looks_like_worldcraft_map(std::string_view text) {
    // Only a map-version line or a face with its axes in brackets tells, and
    // a standard map mostly has neither: it is not read line by line.
    if (text.find('[') == std::string_view::npos &&
        text.find("mapversion") == std::string_view::npos) {
        return false;
    }
    return any_line(text, [](std::string_view line, line_kind kind, face_fields& fields) {
        // Such a face has its axes in brackets: a standard map's faces have
        // none and need no reading.
        return kind == line_kind::map_version ||
               (kind == line_kind::face && line.find('[') != std::string_view::npos &&
                read_valve_face(line, fields) != face_outcome::not_source_form);
    });
}

bool looks_like_standard_map(std::string_view text) {
    return !looks_like_worldcraft_map(text) &&
           any_line(text, [](std::string_view line, line_kind kind, face_fields& fields) {
               return kind == line_kind::face &&
                      read_standard_face(line, fields) != face_outcome::not_source_form;
           });
}

namespace {

enum class byte_order { none, little_endian, big_endian };

// How `bytes` hold UTF-16 text: by the byte-order mark, or else by the NULs
// that ASCII, most of a map's text, has in every other place; none for
// 8-bit text, which has no NUL.
byte_order utf16_order(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        return byte_order::little_endian;
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        return byte_order::big_endian;
    }
    // Most of a map is ASCII, whose every other byte is then NUL; a comment
    // or a name in another script has NULs on either side or none.
    const std::size_t tested = (bytes.size() < 1024 ? bytes.size() : 1024) & ~std::size_t{1};
    if (tested == 0 || std::memchr(bytes.data(), '\0', tested) == nullptr) {
        return byte_order::none; // 8-bit text, as nearly every map is
    }
    std::size_t high_first = 0;
    std::size_t low_first = 0;
    for (std::size_t i = 0; i < tested; i += 2) {
        high_first += bytes[i] == '\0' ? 1 : 0;
        low_first += bytes[i + 1] == '\0' ? 1 : 0;
    }
    const std::size_t units = tested / 2;
    if (low_first * 4 >= units && low_first > 2 * high_first && units != 0) {
        return byte_order::little_endian;
    }
    if (high_first * 4 >= units && high_first > 2 * low_first && units != 0) {
        return byte_order::big_endian;
    }
    return byte_order::none;
}

// Each UTF-16 unit in UTF-8, a surrogate by itself: the check reads only
// ASCII, and any other character needs only to stay one that is not ASCII.
// The byte-order mark becomes the UTF-8 one, which the check passes over.
std::string from_utf16(std::string_view bytes, byte_order order) {
    std::string text;
    text.reserve(bytes.size() / 2);
    const std::size_t high = order == byte_order::big_endian ? 0 : 1;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i + high]) << 8 |
                              static_cast<unsigned char>(bytes[i + 1 - high]);
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | unit >> 6);
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | unit >> 12);
            text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

} // namespace

std::string_view destination_check_text(std::string_view start, std::size_t limit,
                                        std::string& decoded) {
    const byte_order order = utf16_order(start);
    std::string_view text = start.substr(0, limit);
    std::string_view after = start.substr(text.size());
    if (order != byte_order::none) {
        decoded = from_utf16(text, order);
        const std::size_t text_size = decoded.size();
        decoded += from_utf16(after, order);
        text = std::string_view(decoded).substr(0, text_size);
        after = std::string_view(decoded).substr(text_size);
    }
    if (start.size() <= limit) {
        return text; // the whole file
    }
    // What the line cut off holds is not known: "mapversion" "220" may be
    // the start of another line.
    if (after.empty() || (after[0] != '\n' && after[0] != '\r')) {
        const std::size_t end = text.find_last_of("\r\n");
        text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    }
    return text;
}

namespace {

// The start of a file as the destination check reads it.
bool holds_worldcraft_map(const file_start& start) {
    std::string decoded;
    return looks_like_worldcraft_map(
        destination_check_text(start.text(), wc_map_check_bytes, decoded));
}
bool holds_standard_map(const file_start& start) {
    std::string decoded;
    return looks_like_standard_map(
        destination_check_text(start.text(), wc_map_check_bytes, decoded));
}

} // namespace

bool names_worldcraft_map(const char* path) {
    return holds_worldcraft_map(
        replaced_file_start(path, wc_map_check_bytes + wc_map_check_lookahead));
}

bool names_standard_map(const char* path) {
    return holds_standard_map(
        replaced_file_start(path, wc_map_check_bytes + wc_map_check_lookahead));
}

std::string alignment_note_text(const char* source_path, const face_counts& faces,
                                bool keep_alignment) {
    if (faces.look_different == 0 && faces.depends_on_compiler == 0) {
        return std::string();
    }
    std::string note = shown_path(source_path) + ": note: " + std::to_string(faces.look_different) +
                       " of " + std::to_string(faces.rewritten) + " faces will look different: ";
    if (keep_alignment) {
        note += "the standard format cannot hold their texture alignment";
    } else {
        note += "the standard format has no texture axes";
        if (faces.fixable != 0) {
            note += " (--keep-alignment keeps " + std::to_string(faces.fixable) + " of them)";
        }
    }
    if (faces.depends_on_compiler != 0) {
        note += "; " + std::to_string(faces.depends_on_compiler) +
                " more depend on the compiler (45-degree faces)";
    }
    return note + "\n";
}

std::string closing_notes(const char* source_path, const face_counts& faces,
                          conversion_direction direction, bool keep_alignment) {
    const std::string path = shown_path(source_path);
    if (direction == conversion_direction::to_valve) {
        std::string notes;
        if (faces.depends_on_compiler != 0) {
            notes = path + ": note: " + std::to_string(faces.depends_on_compiler) + " of " +
                    std::to_string(faces.rewritten) +
                    " faces depend on the compiler (45-degree faces): written as compilers that "
                    "work in double precision show them\n";
        }
        // The arguments' mistake the other way round.
        if (faces.rewritten == 0 && faces.valve_form != 0) {
            notes += path + ": note: no face is in the standard form: this is a Worldcraft 3.3 map "
                            "already (without --to-valve it converts the other way)\n";
        }
        return notes;
    }
    std::string notes = alignment_note_text(source_path, faces, keep_alignment);
    if (faces.rewritten == 0 && faces.standard_form != 0) {
        notes += path +
                 ": note: no face is in the Worldcraft 3.3 form: this is a standard map already "
                 "(--to-valve converts it the other way)\n";
    }
    return notes;
}

namespace {

// Where the run's messages go: progress and completion to `messages` (none
// when it is null), errors as report_error says, warnings and the note to
// `notes` (none when it is null).
struct console {
    std::FILE* messages;
    std::FILE* errors;
    std::FILE* notes;

    void say(const char* text) const {
        if (messages != nullptr) {
            std::fputs(text, messages);
        }
    }
    // An error of the program's own, in its own words.
    void refuse(const char* message, const char* path) const {
        report_error(errors, notes, message, path);
    }
    // An error with the system's reason.
    void error(const char* message, const char* path, const system_error& reason) const {
        report_error(errors, notes, message, path, error_text(reason).c_str());
    }
};

} // namespace

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// The source, closed by its owner on every way out.
using owned_file = std::unique_ptr<std::FILE, file_closer>;

// Opens the source: a file, a pipe or a device, never a folder. Null, with
// `error` set, when it cannot be read.
owned_file open_source(const char* path, file_facts& facts, system_error& error) {
    owned_file file(open_for_reading(path));
    error = library_error();
    if (file != nullptr && !describe_open_file(file.get(), facts)) {
        error = library_error();
        file.reset();
    } else if (file != nullptr && facts.is_directory) {
        error = {EISDIR, false};
        file.reset();
    }
    if (file == nullptr && is_folder(path)) {
        error = {EISDIR, false}; // Windows says only that access was denied
    }
    return file;
}

// Why the source, primed, is no map to convert; null when it is one.
const char* source_refusal(const line_reader& reader) {
    if (reader.size_changed) {
        return "* ERROR: Source file changed while it was read.\n";
    }
    if (reader.bytes_read == 0 && !reader.read_failed) {
        return "* ERROR: Source file is empty.\n";
    }
    if (starts_as_utf16(reader)) {
        return "* ERROR: Source file is UTF-16 text; save it as 8-bit text.\n";
    }
    if (first_line_has_nul(reader)) {
        return "* ERROR: Source file is binary, not map text.\n";
    }
    return nullptr;
}

struct pass_outcome {
    pass_status status = pass_status::out_of_memory;
    system_error write_error;
    pass_report report;
    bool ticked = false; // ticks were printed on a row that must be ended
};

// Converts the primed source into the opened destination and puts the map
// in place, or leaves the old destination.
pass_outcome run_pass(line_reader& reader, destination& d, const console& out,
                      const convert_options& options, const char* source_path,
                      const file_facts& facts) {
    pass_outcome outcome;
    file_channel written{d.file};
    // A stream's position is the shell's; the early write-out counts from 0.
    written.write_out_early = !d.through_descriptor;
    background_writer writer(make_sink(written));
    output_buffer buffer = make_output_buffer(writer.sink());
    file_channel ticks_channel{out.messages};
    progress_ticks ticks{make_sink(ticks_channel)};
    pass_settings settings;
    settings.direction = options.direction;
    settings.faces.keep_alignment = options.keep_alignment;
    warning_printer printer{out.notes, shown_path(source_path), out.messages, &ticks};
    if (options.all_warnings) {
        outcome.report.warnings.each = {&printer, print_as_found};
    }
    // Without a size there is nothing to count against.
    settings.ticks = reader.size_known && out.messages != nullptr ? &ticks : nullptr;
    settings.source_size = facts.size;
    try {
        // A line is held whole up to its first NUL, so a line larger than
        // the memory available ends the pass here.
        outcome.status = convert_lines(reader, buffer, outcome.report, settings);
    } catch (const std::bad_alloc&) {
        reader.line_buffer = std::string();
    }
    const bool flushed = flush(buffer);
    if (!writer.finish_writing() || !flushed) {
        outcome.status = pass_status::write_failed;
    }
    outcome.write_error = {written.error, false};
    if (outcome.status == pass_status::completed) {
        if (!finish_destination(d)) {
            outcome.status = pass_status::write_failed;
            outcome.write_error = d.error;
        }
    } else {
        abandon_destination(d);
    }
    outcome.ticked = ticks.row_open;
    return outcome;
}

// The completion message or the error, then the warnings and the note.
void report_pass(const pass_outcome& outcome, const char* source_path, const char* destination_path,
                 int source_error, const console& out, const convert_options& options) {
    if (outcome.status != pass_status::completed && outcome.ticked) {
        out.say("\n"); // the error starts a line of its own, not the row of ticks
    }
    switch (outcome.status) {
    case pass_status::completed:
        out.say("\ndone.\n\nmapfile written to ");
        out.say(shown_path(destination_path).c_str());
        out.say("\n\n");
        break;
    case pass_status::read_failed:
        out.error("* ERROR: Unable to read source file.\n", source_path, {source_error, false});
        break;
    case pass_status::source_changed:
        out.refuse("* ERROR: Source file changed while it was read.\n", source_path);
        break;
    case pass_status::write_failed:
        out.error("* ERROR: Unable to write destination file.\n", destination_path,
                  outcome.write_error);
        break;
    case pass_status::out_of_memory:
        out.refuse("* ERROR: Not enough memory to convert the map.\n", source_path);
        break;
    }
    // Warnings follow the messages they belong to, also where both streams
    // go to one file.
    if (out.messages != nullptr) {
        std::fflush(out.messages);
    }
    std::fflush(out.errors);
    if (out.notes == nullptr) {
        return;
    }
    // A map that changed while it was read is thrown away, and what was
    // found in it says nothing about the map that is there now.
    if (outcome.status != pass_status::source_changed) {
        print_warnings(out.notes, source_path, outcome.report.warnings);
    }
    if (outcome.status == pass_status::completed) {
        std::fputs(closing_notes(source_path, outcome.report.faces, options.direction,
                                 options.keep_alignment)
                       .c_str(),
                   out.notes);
    }
    std::fflush(out.notes);
}

// Why the destination could not be opened; always false.
bool refuse_destination(const console& out, const char* path, const destination& d) {
    if (d.held_elsewhere) {
        out.refuse("* ERROR: Destination is being written by another run.\n", path);
    } else {
        out.error("* ERROR: Unable to open destination file.\n", path, d.error);
    }
    return false;
}

// "* ERROR: Source file is empty.\n" as "source file is empty".
std::string own_words(const char* message) {
    std::string_view words = message;
    constexpr std::string_view mark = "* ERROR: ";
    if (words.substr(0, mark.size()) == mark) {
        words.remove_prefix(mark.size());
    }
    while (!words.empty() && (words.back() == '\n' || words.back() == '.')) {
        words.remove_suffix(1);
    }
    std::string reason(words);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

} // namespace

void report_error(std::FILE* errors, std::FILE* notes, const char* message, const char* path,
                  const char* reason) {
    if (errors != nullptr) {
        std::fputs(message, errors);
        std::fflush(errors);
    }
    if (notes == nullptr) {
        return;
    }
    const std::string words = reason != nullptr ? std::string(reason) : own_words(message);
    std::fprintf(notes, "facefold: %s: %s\n", shown_path(path).c_str(), words.c_str());
    std::fflush(notes);
}

bool convert_map(const char* source_path, const char* destination_path,
                 const convert_options& options) {
    const console out{options.messages, options.errors, options.notes};
    file_facts facts;
    system_error source_error;
    const owned_file source = open_source(source_path, facts, source_error);
    if (source == nullptr) {
        out.error("* ERROR: Unable to open source file\n", source_path, source_error);
        return false;
    }
    // Replacing the destination would take the source's name from it.
    if (names_same_file(source.get(), destination_path)) {
        out.refuse("* ERROR: Source and destination are the same file.\n", source_path);
        return false;
    }
    const destination_stream stream = find_destination_stream(destination_path, options.streams);
    destination d;
    // A descriptor is opened first: one that cannot take a map says so
    // before anything is read through it.
    const bool opened_first = stream.descriptor >= 0;
    if (opened_first && !open_destination(destination_path, stream, d)) {
        return refuse_destination(out, destination_path, d);
    }
    // Swapped arguments would replace the user's map with its own conversion.
    const file_start existing =
        replaced_file_start(destination_path, stream, wc_map_check_bytes + wc_map_check_lookahead);
    if (existing.unreadable) {
        // What cannot be looked at could be a map of the user's.
        abandon_destination(d);
        out.error("* ERROR: Unable to open destination file.\n", destination_path, existing.error);
        return false;
    }
    // Each direction keeps what would be its own source: the map the
    // arguments most likely meant to convert.
    const bool to_valve = options.direction == conversion_direction::to_valve;
    if (to_valve ? holds_standard_map(existing) : holds_worldcraft_map(existing)) {
        abandon_destination(d);
        out.refuse(to_valve ? "* ERROR: Destination is a standard map; it is not replaced.\n"
                            : "* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n",
                   destination_path);
        return false;
    }
    if (!opened_first && !open_destination(destination_path, stream, d)) {
        return refuse_destination(out, destination_path, d);
    }
    if (!lock_descriptor_destination(destination_path, d)) {
        return refuse_destination(out, destination_path, d);
    }
    // Whole blocks go straight to the system; write errors show at once.
    std::setvbuf(source.get(), nullptr, _IONBF, 0);
    std::setvbuf(d.file, nullptr, _IONBF, 0);

    file_channel source_channel{source.get()};
    line_reader reader = make_line_reader(make_source(source_channel));
    // A size of 0 may just be unknown (files under /proc, some network file
    // systems): such a file is read like a pipe, to its end.
    reader.size_known = facts.is_regular && facts.size != 0;
    reader.expected_size = facts.size;
    prime_reader(reader);
    if (const char* refusal = source_refusal(reader)) {
        abandon_destination(d);
        out.refuse(refusal, source_path);
        return false;
    }
    // Written in place, the destination is emptied only now.
    if (!begin_destination(d)) {
        abandon_destination(d);
        out.error("* ERROR: Unable to write destination file.\n", destination_path, d.error);
        return false;
    }
    out.say("Converting...\n");
    const pass_outcome outcome = run_pass(reader, d, out, options, source_path, facts);
    report_pass(outcome, source_path, destination_path, source_channel.error, out, options);
    return outcome.status == pass_status::completed;
}

} // namespace facefold
