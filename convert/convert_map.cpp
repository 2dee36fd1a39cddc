#include "convert/convert_map.hpp"

#include "convert/platform.hpp"

#include <cstring>
#include <new>

namespace facefold {
namespace {

constexpr char eof_byte = 0x1A;

// Reads the next block. After a 0x1A nothing more is delivered, but one more
// read tells whether anything stood behind it, for the warning.
bool refill(line_reader& r) {
    if (r.source_drained || r.read_failed) {
        return false;
    }
    if (r.eof_byte_seen) {
        if (!r.data_after_eof_byte) {
            r.data_after_eof_byte =
                r.source.read(r.source.context, r.block.data(), r.block.size()) > 0;
        }
        r.source_drained = true;
        return false;
    }
    const std::ptrdiff_t n = r.source.read(r.source.context, r.block.data(), r.block.size());
    if (n <= 0) {
        r.read_failed = n < 0;
        r.source_drained = true;
        return false;
    }
    const auto size = static_cast<std::size_t>(n);
    r.bytes_read += size;
    r.position = 0;
    r.data_end = size;
    if (const void* stop = std::memchr(r.block.data(), eof_byte, size)) {
        r.data_end = static_cast<std::size_t>(static_cast<const char*>(stop) - r.block.data());
        r.eof_byte_seen = true;
        r.data_after_eof_byte = r.data_end + 1 < size;
    }
    return true;
}

std::size_t without_cr_before_lf(const char* text, std::size_t length) {
    return length != 0 && text[length - 1] == '\r' ? length - 1 : length;
}

constexpr std::string_view map_version_line = "\"mapversion\" \"220\"";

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

std::string_view rewritten_line(std::string_view line) {
    for (const header_rewrite& h : header_rewrites) {
        if (line == h.source) {
            return h.destination;
        }
    }
    return line;
}

void put_line_end(output_buffer& out) {
    put(out, "\r\n", 2);
}

void print(const char* text) {
    std::fputs(text, stdout);
}

void print_warnings(const char* source_path, const warning_list& warnings) {
    std::fflush(stdout);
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
    std::fflush(stderr);
}

} // namespace

line_reader make_line_reader(byte_source source, std::size_t block_size) {
    line_reader r;
    r.source = source;
    r.block.resize(block_size);
    return r;
}

void prime_reader(line_reader& r) {
    if (r.position == r.data_end && r.bytes_read == 0) {
        refill(r);
    }
}

std::string_view read_line(line_reader& r) {
    r.line_buffer.clear();
    for (;;) {
        if (r.position == r.data_end && !refill(r)) {
            r.at_end = true;
            break;
        }
        const char* begin = r.block.data() + r.position;
        const std::size_t available = r.data_end - r.position;
        const void* lf = std::memchr(begin, '\n', available);
        if (lf == nullptr) {
            r.line_buffer.append(begin, available);
            r.position = r.data_end;
            continue;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
        r.position += length + 1;
        if (r.line_buffer.empty()) {
            const std::size_t kept = without_cr_before_lf(begin, length);
            r.consumed_chars += kept;
            return std::string_view(begin, kept);
        }
        r.line_buffer.append(begin, length);
        r.line_buffer.resize(without_cr_before_lf(r.line_buffer.data(), r.line_buffer.size()));
        break;
    }
    r.consumed_chars += r.line_buffer.size();
    return r.line_buffer;
}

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

pass_status convert_lines(line_reader& reader, output_buffer& out, pass_report& report,
                          const pass_settings& settings) {
    warning_list& warnings = report.warnings;
    face_counts& faces = report.faces;
    face_fields fields;
    std::uint64_t line_number = 0;
    while (!reader.at_end) {
        std::string_view line = read_line(reader);
        ++line_number;
        const void* nul = std::memchr(line.data(), '\0', line.size());
        if (nul != nullptr) {
            line = line.substr(
                0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
        }

        if (is_face_line(line)) {
            const face_result face = translate_face(line, fields, out, settings.faces);
            if (face.outcome == face_outcome::not_source_form) {
                put(out, line);
                add_warning(warnings, line_number, warning_kind::face_not_source_form);
            } else {
                ++faces.rewritten;
                if (face.outcome == face_outcome::translated_text_dropped) {
                    add_warning(warnings, line_number, warning_kind::text_after_v_scale);
                }
                if (face.alignment != alignment_note::same) {
                    ++faces.look_different;
                    if (face.alignment == alignment_note::differs_fixable) {
                        ++faces.fixable;
                    } else if (settings.faces.keep_alignment) {
                        add_warning(warnings, line_number, warning_kind::texture_sheared);
                    }
                }
            }
            put_line_end(out);
        } else if (line.substr(indentation_length(line)) != map_version_line) {
            put(out, rewritten_line(line));
            put_line_end(out);
        }

        if (nul != nullptr) {
            add_warning(warnings, line_number, warning_kind::nul_byte);
        }
        if (reader.at_end && reader.data_after_eof_byte) {
            add_warning(warnings, line_number, warning_kind::data_after_eof_byte);
        }
        if (out.failed) {
            return pass_status::write_failed;
        }
        if (settings.ticks != nullptr) {
            report_progress(*settings.ticks, reader.consumed_chars, settings.source_size);
        }
    }
    return reader.read_failed ? pass_status::read_failed : pass_status::completed;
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

bool convert_map(const char* source_path, const char* destination_path,
                 const convert_options& options) {
    std::FILE* source = open_for_reading(source_path);
    file_facts facts;
    if (source != nullptr && (!describe_open_file(source, facts) || facts.is_directory)) {
        std::fclose(source);
        source = nullptr;
    }
    if (source == nullptr) {
        print("* ERROR: Unable to open source file\n");
        return false;
    }
    // Opening the destination empties it, so this must be settled first.
    if (names_same_file(source, destination_path)) {
        std::fclose(source);
        print("* ERROR: Source and destination are the same file.\n");
        return false;
    }
    std::FILE* destination = open_for_writing(destination_path);
    if (destination == nullptr) {
        std::fclose(source);
        print("* ERROR: Unable to open destination file.\n");
        return false;
    }
    // Whole blocks go straight to the system; write errors show at once.
    std::setvbuf(source, nullptr, _IONBF, 0);
    std::setvbuf(destination, nullptr, _IONBF, 0);

    line_reader reader = make_line_reader(make_source(source));
    bool empty = facts.size == 0;
    if (!facts.is_regular) {
        // Pipes and devices have no size: empty only when no byte arrives.
        prime_reader(reader);
        empty = reader.bytes_read == 0 && !reader.read_failed;
    }
    if (empty) {
        std::fclose(source);
        std::fclose(destination);
        print("* ERROR: Source file is empty.\n");
        return false;
    }

    print("Converting...\n");
    output_buffer out = make_output_buffer(make_sink(destination));
    pass_report report;
    progress_ticks ticks{make_sink(stdout)};
    pass_settings settings;
    settings.faces.keep_alignment = options.keep_alignment;
    // Without a size there is nothing to count against.
    settings.ticks = facts.is_regular ? &ticks : nullptr;
    settings.source_size = facts.size;
    pass_status status = pass_status::out_of_memory;
    try {
        // A line is held whole, so a line larger than the memory available
        // ends the pass here.
        status = convert_lines(reader, out, report, settings);
    } catch (const std::bad_alloc&) {
        reader.line_buffer = std::string();
    }
    const bool flushed = flush(out);
    const bool closed = std::fclose(destination) == 0;
    std::fclose(source);
    if (!flushed || !closed) {
        status = pass_status::write_failed;
    }

    if (status != pass_status::completed && ticks.last_reported != 0) {
        print("\n"); // the error starts a line of its own, not the row of ticks
    }
    switch (status) {
    case pass_status::completed:
        print("\ndone.\n\nmapfile written to ");
        print(destination_path);
        print("\n\n");
        break;
    case pass_status::read_failed:
        print("* ERROR: Unable to read source file.\n");
        break;
    case pass_status::write_failed:
        print("* ERROR: Unable to write destination file.\n");
        break;
    case pass_status::out_of_memory:
        print("* ERROR: Not enough memory to convert the map.\n");
        break;
    }
    print_warnings(source_path, report.warnings);
    if (status == pass_status::completed) {
        std::fputs(alignment_note_text(source_path, report.faces, options.keep_alignment).c_str(),
                   stderr);
        std::fflush(stderr);
    }
    return status == pass_status::completed;
}

} // namespace facefold
