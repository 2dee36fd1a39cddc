#include "convert/convert_map.hpp"

#include "convert/destination.hpp"
#include "convert/digits.hpp"
#include "convert/fast_paths.hpp"
#include "convert/platform.hpp"
#include "convert/usual_face.hpp"

#include <cerrno>
#include <cstring>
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

// What a line is, decided once for every way it was read. Blanks and tabs
// around the map-version line and a format header change nothing: the line
// still declares the version or format of the source.
enum class line_kind { face, format_header, map_version, other };
struct line_class {
    line_kind kind = line_kind::other;
    std::size_t indentation = 0;
    std::string_view core;                  // the line without the blanks and tabs around it
    const header_rewrite* header = nullptr; // for a format header
};

line_class classify(std::string_view line) {
    line_class c;
    c.indentation = indentation_length(line);
    c.core = line.substr(c.indentation);
    if (!c.core.empty() && c.core[0] == '(') {
        c.kind = line_kind::face;
        return c;
    }
    // Only a quote or a slash starts the lines that can be more than copied.
    if (c.core.empty() || (c.core[0] != '"' && c.core[0] != '/')) {
        return c;
    }
    while (!c.core.empty() && (c.core.back() == ' ' || c.core.back() == '\t')) {
        c.core.remove_suffix(1);
    }
    if (c.core == "\"mapversion\" \"220\"") {
        c.kind = line_kind::map_version;
    }
    for (const header_rewrite& h : header_rewrites) {
        if (c.core == h.source) {
            c.kind = line_kind::format_header;
            c.header = &h;
        }
    }
    return c;
}

bool is_map_version_line(std::string_view line) {
    return classify(line).kind == line_kind::map_version;
}

// The top bit of each byte of `word` that is 0; the lowest one is exact.
std::uint64_t zero_bytes(std::uint64_t word) {
    return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
}

// The LF or CR that ends a line of at most 64 bytes from `p`, without a NUL;
// null for any other line, which read_line then takes. Reads eight bytes at
// a time, up to seven past the line's end (the block allows for that).
const char* end_of_short_line(const char* p) {
    for (int n = 0; n < 8; ++n, p += 8) {
        const std::uint64_t word = load_word(p);
        const std::uint64_t ends = zero_bytes(word) | zero_bytes(word ^ 0x0A0A0A0A0A0A0A0Au) |
                                   zero_bytes(word ^ 0x0D0D0D0D0D0D0D0Du);
        if (ends != 0) {
            const char* const end = p + (lowest_set_bit(ends) >> 3);
            return *end == '\0' ? nullptr : end;
        }
    }
    return nullptr;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

void put_line_end(output_buffer& out) {
    put(out, "\r\n", 2);
}

void print_warnings(const char* source_path, const warning_list& warnings) {
    const std::uint64_t shown =
        warnings.count < warning_list::shown_limit ? warnings.count : warning_list::shown_limit;
    for (std::uint64_t i = 0; i < shown; ++i) {
        std::fprintf(stderr, "%s:%llu: warning: %s\n", source_path,
                     static_cast<unsigned long long>(warnings.shown[i].line),
                     warning_text(warnings.shown[i].kind));
    }
    if (warnings.count > shown) {
        std::fprintf(stderr, "%s: warning: %llu more warnings not shown\n", source_path,
                     static_cast<unsigned long long>(warnings.count - shown));
    }
}

} // namespace

const char* warning_text(warning_kind kind) {
    switch (kind) {
    case warning_kind::face_not_source_form:
        return "face line not in Worldcraft 3.3 form, copied unchanged";
    case warning_kind::text_after_v_scale:
        return "text after the V scale dropped";
    case warning_kind::nul_byte:
        return "NUL byte, rest of line dropped";
    case warning_kind::data_after_eof_byte:
        return "data after end-of-file byte 0x1A ignored";
    case warning_kind::texture_sheared:
        return "texture axes sheared, nearest standard alignment written";
    }
    return "";
}

void add_warning(warning_list& warnings, std::uint64_t line, warning_kind kind) {
    if (warnings.count < warning_list::shown_limit) {
        warnings.shown[warnings.count] = {line, kind};
    }
    ++warnings.count;
}

namespace {

// Counts a face written in the standard form, with its warnings.
void count_face(const face_result& face, std::uint64_t line_number, bool keep_alignment,
                pass_report& report) {
    face_counts& faces = report.faces;
    ++faces.rewritten;
    if (face.outcome == face_outcome::translated_text_dropped) {
        add_warning(report.warnings, line_number, warning_kind::text_after_v_scale);
    }
    if (face.alignment != alignment_note::same) {
        ++faces.look_different;
        if (face.alignment == alignment_note::differs_fixable) {
            ++faces.fixable;
        } else if (keep_alignment) {
            add_warning(report.warnings, line_number, warning_kind::texture_sheared);
        }
    }
}

} // namespace

namespace {

// The line's destination text, and what it came to.
void convert_line(std::string_view line, std::uint64_t line_number, face_fields& fields,
                  output_buffer& out, pass_report& report, const pass_settings& settings) {
    const line_class c = classify(line);
    switch (c.kind) {
    case line_kind::face: {
        const face_result face = translate_face(line, fields, out, settings.faces);
        if (face.outcome == face_outcome::not_source_form) {
            put(out, line);
            add_warning(report.warnings, line_number, warning_kind::face_not_source_form);
        } else {
            count_face(face, line_number, settings.faces.keep_alignment, report);
        }
        break;
    }
    case line_kind::format_header: // the word rewritten, the blanks and tabs around it kept
        put(out, line.substr(0, c.indentation));
        put(out, c.header->destination);
        put(out, line.substr(c.indentation + c.core.size()));
        break;
    case line_kind::map_version:
        return; // the destination declares no version: no line at all
    case line_kind::other:
        put(out, line);
        break;
    }
    put_line_end(out);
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
    const bool in_block_faces = fast_paths && settings.in_block_faces;
    // Tables of one slot where no face is read in the block.
    usual_face_memos memos = in_block_faces ? usual_face_memos() : usual_face_memos(0, 0);
    std::uint64_t line_number = 0;
    // Editors on Windows may start the file with a UTF-8 byte-order mark;
    // it stays, and the line after it is read as any first line.
    prime_reader(reader);
    if (skip_byte_order_mark(reader)) {
        put(out, byte_order_mark);
    }
    while (!reader.at_end) {
        ++line_number;
        // Most lines of a map are faces of the usual shape, read and written
        // where they stand in the block without looking for their end first.
        const char* const in_block = line_in_block(reader);
        face_result face;
        const char* const face_end =
            in_block_faces && in_block != nullptr
                ? translate_usual_face(in_block, fields, memos, out, settings.faces, face)
                : nullptr;
        if (face_end != nullptr) {
            take_line(reader, face_end);
            count_face(face, line_number, settings.faces.keep_alignment, report);
            put_line_end(out);
        } else {
            convert_line(next_line(reader, in_block), line_number, fields, out, report, settings);
        }
        // The reader decides these for every line, however it was read.
        if (reader.line_had_nul) {
            add_warning(report.warnings, line_number, warning_kind::nul_byte);
        }
        if (reader.at_end && reader.data_after_eof_byte) {
            add_warning(report.warnings, line_number, warning_kind::data_after_eof_byte);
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

bool looks_like_worldcraft_map(std::string_view text) {
    memory_source memory{text};
    line_reader reader = make_line_reader(make_source(memory));
    prime_reader(reader);
    skip_byte_order_mark(reader);
    std::string scratch;
    output_buffer out = make_output_buffer(make_sink(scratch), 4096);
    face_fields fields;
    while (!reader.at_end) {
        const std::string_view line = read_line(reader);
        if (is_map_version_line(line)) {
            return true;
        }
        if (is_face_line(line) &&
            translate_face(line, fields, out).outcome != face_outcome::not_source_form) {
            return true;
        }
        out.used = 0;
    }
    return false;
}

std::string alignment_note_text(const char* source_path, const face_counts& faces,
                                bool keep_alignment) {
    if (faces.look_different == 0) {
        return std::string();
    }
    std::string note = std::string(source_path) +
                       ": note: " + std::to_string(faces.look_different) + " of " +
                       std::to_string(faces.rewritten) + " faces will look different: ";
    if (keep_alignment) {
        note += "the standard format cannot hold their texture alignment";
    } else {
        note += "the standard format has no texture axes";
        if (faces.fixable != 0) {
            note += " (--keep-alignment keeps " + std::to_string(faces.fixable) + " of them)";
        }
    }
    return note + "\n";
}

namespace {

// Where the run's messages go: progress and completion to `messages` (none
// when it is null), "* ERROR" lines to `errors`, and the reason for an
// error always to standard error.
struct console {
    std::FILE* messages;
    std::FILE* errors;

    void say(const char* text) const {
        if (messages != nullptr) {
            std::fputs(text, messages);
        }
    }
    void error(const char* text) const { std::fputs(text, errors); }
    // An error with the system's reason and the path it concerns.
    void error(const char* text, const char* path, const system_error& reason) const {
        error(text);
        std::fflush(errors);
        std::fprintf(stderr, "facefold: %s: %s\n", path, error_text(reason).c_str());
        std::fflush(stderr);
    }
};

} // namespace

bool convert_map(const char* source_path, const char* destination_path,
                 const convert_options& options) {
    const console out{options.messages, options.errors};

    file_channel source{open_for_reading(source_path)};
    system_error source_error = library_error();
    file_facts facts;
    if (source.file != nullptr && !describe_open_file(source.file, facts)) {
        source_error = library_error();
        std::fclose(source.file);
        source.file = nullptr;
    } else if (source.file != nullptr && facts.is_directory) {
        source_error = {EISDIR, false};
        std::fclose(source.file);
        source.file = nullptr;
    }
    if (source.file == nullptr && is_folder(source_path)) {
        source_error = {EISDIR, false}; // Windows says only that access was denied
    }
    if (source.file == nullptr) {
        out.error("* ERROR: Unable to open source file\n", source_path, source_error);
        return false;
    }
    // Replacing the destination would take the source's name from it.
    if (names_same_file(source.file, destination_path)) {
        std::fclose(source.file);
        out.error("* ERROR: Source and destination are the same file.\n");
        return false;
    }
    // Swapped arguments, or two maps dropped onto the program at once, would
    // replace the user's map with its own conversion.
    if (looks_like_worldcraft_map(replaced_file_start(destination_path, wc_map_check_bytes))) {
        std::fclose(source.file);
        out.error("* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n");
        return false;
    }
    destination d;
    if (!open_destination(destination_path, d)) {
        std::fclose(source.file);
        out.error("* ERROR: Unable to open destination file.\n", destination_path, d.error);
        return false;
    }
    // Whole blocks go straight to the system; write errors show at once.
    std::setvbuf(source.file, nullptr, _IONBF, 0);
    std::setvbuf(d.file, nullptr, _IONBF, 0);

    line_reader reader = make_line_reader(make_source(source));
    // A size of 0 may just be unknown (files under /proc, some network file
    // systems): such a file is read like a pipe, to its end.
    reader.size_known = facts.is_regular && facts.size != 0;
    reader.expected_size = facts.size;
    prime_reader(reader);
    const char* refusal = nullptr;
    bool emptying_failed = false;
    if (reader.size_changed) {
        refusal = "* ERROR: Source file changed while it was read.\n";
    } else if (reader.bytes_read == 0 && !reader.read_failed) {
        refusal = "* ERROR: Source file is empty.\n";
    } else if (starts_as_utf16(reader)) {
        refusal = "* ERROR: Source file is UTF-16 text; save it as 8-bit text.\n";
    } else if (first_line_has_nul(reader)) {
        refusal = "* ERROR: Source file is binary, not map text.\n";
    } else if (!begin_destination(d)) {
        refusal = "* ERROR: Unable to write destination file.\n";
        emptying_failed = true;
    }
    if (refusal != nullptr) {
        abandon_destination(d);
        std::fclose(source.file);
        if (emptying_failed) {
            out.error(refusal, destination_path, d.error);
        } else {
            out.error(refusal);
        }
        return false;
    }

    out.say("Converting...\n");
    file_channel written{d.file};
    // A stream's position is the shell's; the early write-out counts from 0.
    written.write_out_early = !d.through_descriptor;
    output_buffer buffer = make_output_buffer(make_sink(written));
    pass_report report;
    file_channel ticks_channel{out.messages};
    progress_ticks ticks{make_sink(ticks_channel)};
    pass_settings settings;
    settings.faces.keep_alignment = options.keep_alignment;
    // Without a size there is nothing to count against.
    settings.ticks = reader.size_known && out.messages != nullptr ? &ticks : nullptr;
    settings.source_size = facts.size;
    pass_status status = pass_status::out_of_memory;
    try {
        // A line is held whole up to its first NUL, so a line larger than
        // the memory available ends the pass here.
        status = convert_lines(reader, buffer, report, settings);
    } catch (const std::bad_alloc&) {
        reader.line_buffer = std::string();
    }
    std::fclose(source.file);
    system_error write_error{written.error, false};
    if (!flush(buffer)) {
        status = pass_status::write_failed;
        write_error = {written.error, false};
    }
    if (status == pass_status::completed) {
        if (!finish_destination(d)) {
            status = pass_status::write_failed;
            write_error = d.error;
        }
    } else {
        abandon_destination(d);
    }

    if (status != pass_status::completed && ticks.last_reported != 0) {
        out.say("\n"); // the error starts a line of its own, not the row of ticks
    }
    switch (status) {
    case pass_status::completed:
        out.say("\ndone.\n\nmapfile written to ");
        out.say(destination_path);
        out.say("\n\n");
        break;
    case pass_status::read_failed:
        out.error("* ERROR: Unable to read source file.\n", source_path, {source.error, false});
        break;
    case pass_status::source_changed:
        out.error("* ERROR: Source file changed while it was read.\n");
        break;
    case pass_status::write_failed:
        out.error("* ERROR: Unable to write destination file.\n", destination_path, write_error);
        break;
    case pass_status::out_of_memory:
        out.error("* ERROR: Not enough memory to convert the map.\n");
        break;
    }
    // Warnings follow the messages they belong to, also where both streams
    // go to one file.
    if (out.messages != nullptr) {
        std::fflush(out.messages);
    }
    std::fflush(out.errors);
    print_warnings(source_path, report.warnings);
    if (status == pass_status::completed) {
        std::fputs(alignment_note_text(source_path, report.faces, options.keep_alignment).c_str(),
                   stderr);
    }
    std::fflush(stderr);
    return status == pass_status::completed;
}

} // namespace facefold
