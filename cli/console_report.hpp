// What the console shows of a conversion: the progress ticks, the
// completion message or the error, the warnings and the closing notes, as
// the library tells them.
#pragma once

#include "facefold/facefold.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <string>

namespace facefold {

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
// "source file is empty"). A `kept_map` is named after the reason: the
// file that holds the converted map the run could not put in place.
void report_error(std::FILE* errors, std::FILE* notes, const char* message, const char* path,
                  const char* reason = nullptr, const std::string& kept_map = std::string());

// A tick of the row that shows the pass's progress: "10%....".
std::string tick_text(int percentage);

// The note that tells how many faces look different, "" when none does.
std::string alignment_note_text(const char* source_path, const face_counts& faces,
                                bool keep_alignment);
// The notes at the end of a conversion in `direction`, "" for none.
std::string closing_notes(const char* source_path, const face_counts& faces,
                          conversion_direction direction, bool keep_alignment);

// The whole conversion of one file into another, with its console messages.
// Returns true when the destination was written completely.
bool convert_and_report(const char* source_path, const char* destination_path,
                        const convert_options& options = {});

} // namespace facefold
