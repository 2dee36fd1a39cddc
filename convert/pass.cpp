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
            std::string_view line = read_line_from(reader, in_block);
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

} // namespace facefold
