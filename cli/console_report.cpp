/*
 * Runs one map conversion and prints its course and outcome on three streams, where a null one
 * silences its part. convert_and_report gives convert_map callbacks bound to one
 * conversion_console, which prints ticks and prints or keeps warnings while the conversion runs.
 * When convert_map returns, the result selects the completion message or an error text, which
 * report_error prints together with the reason. Kept warnings and closing notes come last. Output
 * is flushed before another stream is written, so that the order holds where streams share a
 * console or a file.
 */
#include "cli/console_report.hpp"

#include "cli/shown_path.hpp"

#include <string_view>
#include <vector>

namespace facefold {
namespace {

// The brush test comes first because that form names the entity as well; testing in_entity first
// would lose the brush number. The casts make the arguments match %llu whatever integer types the
// warning uses. `notes` must not be null here, so callers check it.
void print_warning(std::FILE* notes, const std::string& path, const warning& w) {
    if (w.in_brush) {
        std::fprintf(notes, "%s:%llu: warning: %s (entity %llu, brush %llu)\n", path.c_str(),
                     static_cast<unsigned long long>(w.line), w.text,
                     static_cast<unsigned long long>(w.entity),
                     static_cast<unsigned long long>(w.brush));
    } else if (w.in_entity) {
        std::fprintf(notes, "%s:%llu: warning: %s (entity %llu)\n", path.c_str(),
                     static_cast<unsigned long long>(w.line), w.text,
                     static_cast<unsigned long long>(w.entity));
    } else {
        std::fprintf(notes, "%s:%llu: warning: %s\n", path.c_str(),
                     static_cast<unsigned long long>(w.line), w.text);
    }
}

// "* ERROR: Source file is empty.\n" as "source file is empty".
std::string own_words(const char* message) {
    std::string_view words = message;
    constexpr std::string_view mark = "* ERROR: ";
    // substr clamps its length, so a message shorter than the mark compares unequal instead of
    // reading past its end.
    if (words.substr(0, mark.size()) == mark) {
        words.remove_prefix(mark.size());
    }
    // Takes off the line feed and the full stop before it: "empty.\n" loses two characters. A full
    // stop inside the text stays.
    while (!words.empty() && (words.back() == '\n' || words.back() == '.')) {
        words.remove_suffix(1);
    }
    std::string reason(words);
    // Only A to Z is lowered, without regard to the locale: "Unable to open" becomes "unable to
    // open". The empty check guards reason[0] for a message that was all mark and line end.
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

// The "* ERROR" line of a conversion that did not complete, and the file
// it concerns.
struct error_line {
    // Points to a string literal, so it stays valid after error_of returns.
    const char* message;
    bool about_source;
};
// The switch has no default, so a compiler that warns about unhandled enumerators can point out an
// outcome added without a text here.
error_line error_of(outcome status) {
    switch (status) {
    case outcome::converted:
        break;
    case outcome::source_unopenable:
        return {"* ERROR: Unable to open source file\n", true};
    case outcome::source_unreadable:
        return {"* ERROR: Unable to read source file.\n", true};
    case outcome::source_empty:
        return {"* ERROR: Source file is empty.\n", true};
    case outcome::source_utf16:
        return {"* ERROR: Source file is UTF-16 text; save it as 8-bit text.\n", true};
    case outcome::source_binary:
        return {"* ERROR: Source file is binary, not map text.\n", true};
    case outcome::source_changed:
        return {"* ERROR: Source file changed while it was read.\n", true};
    case outcome::same_file:
        return {"* ERROR: Source and destination are the same file.\n", true};
    case outcome::destination_unopenable:
        return {"* ERROR: Unable to open destination file.\n", false};
    case outcome::destination_busy:
        return {"* ERROR: Destination is being written by another run.\n", false};
    case outcome::destination_is_worldcraft_map:
        return {"* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n", false};
    case outcome::destination_is_standard_map:
        return {"* ERROR: Destination is a standard map; it is not replaced.\n", false};
    case outcome::destination_unwritable:
        return {"* ERROR: Unable to write destination file.\n", false};
    // Concerns neither file in particular; the source is named so that the line still tells which
    // map failed.
    case outcome::out_of_memory:
        return {"* ERROR: Not enough memory to convert the map.\n", true};
    case outcome::destination_may_be_standard_output:
        return {"* ERROR: Destination may be standard output, which cannot be identified here; "
                "it is not replaced.\n",
                false};
    }
    // Reached for outcome::converted, which has no error text. convert_and_report asks for an
    // error only when the result is not converted.
    return {"", true};
}

// The console while a map converts: the start, the row of ticks, and the
// warnings, each printed as it is found (on a line of its own, also where
// it shares the console with the row of ticks) or kept for after the
// completion message.
struct conversion_console {
    // Held by reference: the options must outlive the console.
    const convert_options& options;
    std::string path;      // the source, as messages show it
    bool row_open = false; // ticks stand on the line, which nothing has ended
    // Filled only when all_warnings is off, in the order the warnings were found.
    std::vector<warning> kept;

    void started() const {
        if (options.messages != nullptr) {
            std::fputs("Converting...\n", options.messages);
        }
    }
    // Writes to options.messages without a null check, so it may be installed as a callback only
    // when that stream exists. The tick has no line feed, hence row_open.
    void ticked(int percentage) {
        const std::string text = tick_text(percentage);
        std::fwrite(text.data(), 1, text.size(), options.messages);
        row_open = true;
    }
    // Keeping comes before the check for a null notes stream, so the kept count is right even when
    // nothing will be printed.
    void warned(const warning& w) {
        if (!options.all_warnings) {
            kept.push_back(w);
            return;
        }
        if (options.notes == nullptr) {
            return;
        }
        // row_open is set by ticked alone, which runs only with a messages stream, so that stream
        // is not null here. Clearing the flag keeps a second warning in a row from adding an empty
        // line.
        if (row_open) {
            std::fputs("\n", options.messages);
            row_open = false;
        }
        // Both streams may show on one console with separate buffers; without the flush the
        // warning could appear before the ticks that preceded it.
        if (options.messages != nullptr) {
            std::fflush(options.messages);
        }
        print_warning(options.notes, path, w);
    }
};

} // namespace

std::string tick_text(int percentage) {
    return std::to_string(percentage) + "%....";
}

std::string alignment_note_text(const char* source_path, const face_counts& faces,
                                bool keep_alignment) {
    if (faces.look_different == 0 && faces.depends_on_compiler == 0) {
        return std::string();
    }
    // With 3 of 12 rewritten faces looking different, 2 of them fixable and keep_alignment off,
    // this gives "3 of 12 faces will look different: the standard format has no texture axes
    // (--keep-alignment keeps 2 of them)".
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
    // This direction has its own notes and returns early, so the alignment note is made only for
    // conversions to the standard format.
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
    // Asking for standard faces as well keeps the note away from a map where both counts are zero,
    // which gives no sign of its format.
    if (faces.rewritten == 0 && faces.standard_form != 0) {
        notes += path +
                 ": note: no face is in the Worldcraft 3.3 form: this is a standard map already "
                 "(--to-valve converts it the other way)\n";
    }
    return notes;
}

void report_error(std::FILE* errors, std::FILE* notes, const char* message, const char* path,
                  const char* reason, const std::string& kept_map) {
    // The error line is flushed before the note is written, so it comes first where both streams
    // share a console.
    if (errors != nullptr) {
        std::fputs(message, errors);
        std::fflush(errors);
    }
    if (notes == nullptr) {
        return;
    }
    std::string words = reason != nullptr ? std::string(reason) : own_words(message);
    if (!kept_map.empty()) {
        words += "; the converted map is kept in " + shown_path(kept_map);
    }
    std::fprintf(notes, "facefold: %s: %s\n", shown_path(path).c_str(), words.c_str());
    std::fflush(notes);
}

bool convert_and_report(const char* source_path, const char* destination_path,
                        const convert_options& options) {
    // The callbacks below capture this object by reference, so it must live until convert_map has
    // returned; its kept warnings and row_open are read after that.
    conversion_console console{options, shown_path(source_path), false, {}};
    conversion_options settings;
    settings.direction = options.direction;
    settings.keep_alignment = options.keep_alignment;
    settings.all_warnings = options.all_warnings;
    // The program ends on Ctrl+C, and must leave no temporary file then.
    settings.remove_temporary_on_interrupt = true;
    for (std::size_t i = 0; i < settings.closed_standard_streams.size(); ++i) {
        settings.closed_standard_streams[i] = options.streams.closed[i];
    }
    conversion_events events;
    events.started = [&console]() { console.started(); };
    // Without a messages stream progress stays unset, since ticked does not check for null. The
    // other two callbacks check for themselves.
    if (options.messages != nullptr) {
        events.progress = [&console](int percentage) { console.ticked(percentage); };
    }
    events.warned = [&console](const warning& w) { console.warned(w); };
    const conversion_result result = convert_map(source_path, destination_path, settings, events);

    std::FILE* const messages = options.messages;
    if (!result.converted() && console.row_open) {
        std::fputs("\n", messages); // the error starts a line of its own, not the row of ticks
    }
    // The first line feed of the completion message ends the row of ticks, which is why only a
    // failure needs the separate one above.
    if (result.converted()) {
        if (messages != nullptr) {
            std::fprintf(messages, "\ndone.\n\nmapfile written to %s\n\n",
                         shown_path(destination_path).c_str());
        }
    } else {
        const error_line e = error_of(result.status);
        report_error(options.errors, options.notes, e.message,
                     e.about_source ? source_path : destination_path,
                     result.reason.empty() ? nullptr : result.reason.c_str(), result.kept_map);
    }
    // Warnings follow the messages they belong to, also where both streams
    // go to one file.
    if (messages != nullptr) {
        std::fflush(messages);
    }
    // Needs no null check: fflush on a null pointer flushes all open output streams.
    std::fflush(options.errors);
    if (options.notes == nullptr) {
        return result.converted();
    }
    // A map that changed while it was read is thrown away, and what was
    // found in it says nothing about the map that is there now.
    if (result.status != outcome::source_changed) {
        for (const warning& w : console.kept) {
            print_warning(options.notes, console.path, w);
        }
        // With 25 warnings found and 10 kept, this reports 15 more. Under all_warnings nothing is
        // kept, and without the first test warnings already printed would be counted as not shown.
        if (!options.all_warnings && result.warnings > console.kept.size()) {
            std::fprintf(options.notes, "%s: warning: %llu more warnings not shown\n",
                         console.path.c_str(),
                         static_cast<unsigned long long>(result.warnings - console.kept.size()));
        }
    }
    // The face counts describe a written map, so a failed conversion gets no closing notes.
    if (result.converted()) {
        std::fputs(
            closing_notes(source_path, result.faces, options.direction, options.keep_alignment)
                .c_str(),
            options.notes);
    }
    std::fflush(options.notes);
    return result.converted();
}

} // namespace facefold
