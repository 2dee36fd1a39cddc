#include "convert/pass.hpp"

#include "convert/fast_paths.hpp"
#include "convert/line_class.hpp"
#include "convert/usual_face.hpp"
#include "convert/usual_standard_face.hpp"

#include <string_view>

namespace facefold {
namespace {

static_assert(block_padding >= usual_face_read_ahead,
              "faces are read where they stand in the block, and a little past their end");

void put_line_end(output_buffer& out) {
    put(out, "\r\n", 2);
}

// A map that ends inside a brush leaves two blocks open, its entity's and
// its own, or more inside a patch; the text for each count up to nine
// stays for the life of the program, as every warning's text does.
constexpr char brush_end_text[] =
    "the map ends inside a brush (2 blocks not closed): the source may be cut short";
constexpr std::size_t brush_end_count_at = 29; // where the "2" stands
static_assert(brush_end_text[brush_end_count_at] == '2', "the count's place");

struct brush_end_table {
    char texts[10][sizeof brush_end_text] = {};
    constexpr brush_end_table() {
        for (int n = 3; n < 10; ++n) {
            for (std::size_t i = 0; i < sizeof brush_end_text; ++i) {
                texts[n][i] = brush_end_text[i];
            }
            texts[n][brush_end_count_at] = static_cast<char>('0' + n);
        }
    }
};
constexpr brush_end_table brush_end_texts;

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
    case warning_kind::brace_after_face_kept:
        return "brace after the face kept";
    case warning_kind::brush_on_one_line:
        return "brush on one line, copied unchanged: put each face on a line of its own";
    case warning_kind::map_ends_in_entity:
        return "the map ends inside an entity (1 block not closed): the source may be cut short";
    case warning_kind::map_ends_in_brush:
        return brush_end_text;
    case warning_kind::closing_brace_without_block:
        return "closing brace with no block open";
    }
    return "";
}

const char* warning_text(const warning_list::entry& warning) {
    if (warning.kind != warning_kind::map_ends_in_brush || warning.open_blocks <= 2) {
        return warning_text(warning.kind);
    }
    if (warning.open_blocks < 10) {
        return brush_end_texts.texts[warning.open_blocks];
    }
    return "the map ends inside a brush (10 or more blocks not closed): the source may be cut "
           "short";
}

std::vector<warning_list::entry> warning_list::kept() const {
    if (each.take != nullptr) {
        return {};
    }
    return std::vector<entry>(first, first + (count < shown_limit ? count : shown_limit));
}

void add_warning(warning_list& warnings, std::uint64_t line, warning_kind kind,
                 const brush_number& brush, std::uint64_t open_blocks) {
    if (warnings.each.take != nullptr) {
        warnings.each.take(warnings.each.context, {line, kind, brush, open_blocks});
    } else if (warnings.count < warning_list::shown_limit) {
        warnings.first[warnings.count] = {line, kind, brush, open_blocks};
    }
    ++warnings.count;
}

namespace {

// The brace blocks around a line, as the braces of the map's structure open
// and close them (the first brace of a line and take_words_after_brace):
// entities at the top, brushes and patches directly inside them, and a
// patch's own blocks further in.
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
        return depth >= 2 ? brush_number{entities - 1, brushes - 1, true, true} : brush_number{};
    }
    // The brush, or the entity where no brush is open.
    brush_number place() const {
        return depth == 1 ? brush_number{entities - 1, 0, false, true} : brush();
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
    // A first entity closed by a brace within a line, which has no place
    // for the line before it, gets none.
    void closed(const brace_count& braces) {
        if (now == state::in_first_entity && braces.depth == 0) {
            now = state::settled;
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

// The braces after a face: written after the converted face, or copied
// with the face of the other form; both count.
struct face_braces {
    std::string_view braces;
    bool kept = false; // after a converted face
};

// A face line converting into the Worldcraft 3.3 form.
face_braces convert_face_to_valve(std::string_view line, std::uint64_t line_number,
                                  const brace_count& braces, face_fields& fields,
                                  output_buffer& out, pass_report& report) {
    const face_result face = translate_standard_face(line, fields, out);
    if (face.outcome != face_outcome::not_source_form) {
        count_valve_face(face, line_number, braces, report);
        return {fields.braces, true};
    }
    put(out, line);
    const bool valve = read_valve_face(line, fields) != face_outcome::not_source_form;
    report.faces.valve_form += valve ? 1 : 0;
    add_warning(report.warnings, line_number,
                valve ? warning_kind::face_already_valve : warning_kind::face_not_standard_form,
                braces.brush());
    return {valve ? fields.braces : std::string_view()};
}

// A face line converting into the standard form.
face_braces convert_face_to_standard(std::string_view line, std::uint64_t line_number,
                                     const brace_count& braces, face_fields& fields,
                                     output_buffer& out, pass_report& report,
                                     const pass_settings& settings) {
    const face_result face = translate_face(line, fields, out, settings.faces);
    if (face.outcome != face_outcome::not_source_form) {
        count_face(face, line_number, braces, settings.faces.keep_alignment, report);
        return {fields.braces, true};
    }
    put(out, line);
    add_warning(report.warnings, line_number, warning_kind::face_not_source_form, braces.brush());
    if (read_standard_face(line, fields) != face_outcome::not_source_form) {
        ++report.faces.standard_form;
        return {fields.braces};
    }
    return {};
}

} // namespace

namespace {

// A brace of the map's structure, wherever it stands on its line.
void take_brace(char brace, std::uint64_t line_number, pass_state& state, pass_report& report) {
    brace_count& braces = state.braces;
    if (brace == '{') {
        braces.open();
        state.version.opened(braces);
    } else if (braces.depth == 0) {
        add_warning(report.warnings, line_number, warning_kind::closing_brace_without_block);
    } else {
        braces.close();
        state.version.closed(braces);
    }
}

bool is_word_white(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The words of a line after its first brace, or after a face, as compilers
// read them: a brace standing as a word of its own opens or closes a block,
// a word that starts with "(" is a face, which a brush written on one line
// holds, and quoted text and a comment hold neither. A face there is told
// once, by the brush or entity it stands in.
void take_words_after_brace(std::string_view words, std::uint64_t line_number, pass_state& state,
                            pass_report& report) {
    bool face_told = false;
    std::size_t i = 0;
    while (i < words.size()) {
        if (is_word_white(words[i])) {
            ++i;
            continue;
        }
        if (words[i] == '"') {
            i = words.find('"', i + 1);
            i = i == std::string_view::npos ? words.size() : i + 1;
            continue;
        }
        if (words.substr(i, 2) == "//") {
            return;
        }
        std::size_t end = i;
        while (end < words.size() && !is_word_white(words[end])) {
            ++end;
        }
        if (end == i + 1 && (words[i] == '{' || words[i] == '}')) {
            take_brace(words[i], line_number, state, report);
        } else if (words[i] == '(' && !face_told) {
            add_warning(report.warnings, line_number, warning_kind::brush_on_one_line,
                        state.braces.place());
            face_told = true;
        }
        i = end;
    }
}

// A line that starts with a brace opens or closes a block, and into the
// Worldcraft 3.3 form the map-version line may go before it: what comes
// before the line's own text.
void begin_brace_line(std::string_view line, line_kind kind, std::size_t indentation,
                      std::uint64_t line_number, pass_state& state, output_buffer& out,
                      pass_report& report, bool to_valve) {
    if (to_valve && state.version.goes_before(kind, state.braces)) {
        put_map_version(out, line, indentation);
    }
    take_brace(kind == line_kind::open_brace ? '{' : '}', line_number, state, report);
}

// A brace alone on its line, as most editors write every brace, ended by a
// line end in the block.
bool is_lone_brace(const char* line) {
    return (line[0] == '{' || line[0] == '}') && (line[1] == '\n' || line[1] == '\r');
}

// The line's destination text, and what it came to; the brush that the
// other warnings about the line name, known only for a face line.
brush_number convert_line(std::string_view line, std::uint64_t line_number, pass_state& state,
                          face_fields& fields, output_buffer& out, pass_report& report,
                          const pass_settings& settings) {
    const bool to_valve = settings.direction == conversion_direction::to_valve;
    brace_count& braces = state.braces;
    const line_class c =
        to_valve ? classify(line, header_rewrites_to_valve) : classify(line, header_rewrites);
    if (c.kind == line_kind::open_brace || c.kind == line_kind::close_brace) {
        begin_brace_line(line, c.kind, c.indentation, line_number, state, out, report, to_valve);
        take_words_after_brace(c.core.substr(1), line_number, state, report);
        put(out, line);
        put_line_end(out);
        return {};
    }
    if (to_valve && state.version.goes_before(c.kind, braces)) {
        put_map_version(out, line, c.indentation);
    }
    switch (c.kind) {
    case line_kind::face: {
        const brush_number brush = braces.brush();
        const face_braces after =
            to_valve ? convert_face_to_valve(line, line_number, braces, fields, out, report)
                     : convert_face_to_standard(line, line_number, braces, fields, out, report,
                                                settings);
        put_line_end(out);
        if (after.kept && !after.braces.empty()) {
            add_warning(report.warnings, line_number, warning_kind::brace_after_face_kept, brush);
        }
        take_words_after_brace(after.braces, line_number, state, report);
        return brush;
    }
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
        return {};
    case line_kind::worldspawn_class:
    case line_kind::other:
        put(out, line);
        break;
    }
    put_line_end(out);
    if (to_valve && state.version.goes_after(c.kind, braces)) {
        put_map_version(out, line, c.indentation);
    }
    return {};
}

// A map that ends inside a block may have been cut short, as an
// interrupted copy or download leaves it.
void tell_open_blocks(const brace_count& braces, std::uint64_t line_number, pass_report& report) {
    if (braces.depth == 1) {
        add_warning(report.warnings, line_number, warning_kind::map_ends_in_entity, braces.place(),
                    1);
    } else if (braces.depth > 1) {
        add_warning(report.warnings, line_number, warning_kind::map_ends_in_brush, braces.brush(),
                    braces.depth);
    }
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
                             line_number, state, out, report, to_valve);
            const char text[3] = {*in_block, '\r', '\n'};
            put(out, text, 3);
        } else {
            std::string_view line = read_line_from(reader, in_block);
            // Editors on Windows may start the file with a UTF-8 byte-order
            // mark; it stays, and the rest is read as any first line.
            if (line_number == 1 && starts_with_byte_order_mark(line)) {
                put(out, byte_order_mark);
                line.remove_prefix(byte_order_mark.size());
            }
            const brush_number brush =
                convert_line(line, line_number, state, fields, out, report, settings);
            // The reader decides these, however the line was read; a line
            // taken where it stands in the block has no NUL and does not
            // end the data.
            if (reader.line_had_nul) {
                add_warning(report.warnings, line_number, warning_kind::nul_byte, brush);
            }
            if (reader.at_end && reader.data_after_eof_byte) {
                add_warning(report.warnings, line_number, warning_kind::data_after_eof_byte, brush);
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
    if (reader.size_changed) {
        return pass_status::source_changed;
    }
    tell_open_blocks(braces, line_number, report);
    return pass_status::completed;
}

} // namespace facefold
