// Where the map is written: a new file beside the destination that replaces
// it in one step once the map is complete, so that a failed or interrupted
// run leaves the old destination as it was. Files that cannot be replaced
// that way (devices, pipes, files with several names, files in a folder
// that admits no new file) are written directly, and a descriptor of the
// program's own that the destination names (/dev/stdout) is written at its
// position, as a shell's redirection left it.
#pragma once

#include "convert/platform.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace facefold {

struct destination {
    std::string target;       // the file that ends up holding the map (links followed)
    bool replaces = false;    // written into `temporary`, which then replaces `target`
    temporary_file temporary; // when it replaces
    std::FILE* file = nullptr;
    bool empty_first = false;        // written directly over an existing file: emptied when the
                                     // map starts
    bool through_descriptor = false; // written through a descriptor the program was given
    system_error error;              // the last failure, as the system reported it
};

// Opens what the map is written to. False, with `error` set, when the
// destination cannot be written; nothing has changed then.
bool open_destination(const char* path, destination& d);

// Called once the source has proved to be a map: empties a file written in
// place. False when that fails.
bool begin_destination(destination& d);

// Closes the file and puts the map in place. False, with `error` set, when
// closing or replacing failed; the temporary file is gone either way.
bool finish_destination(destination& d);

// Closes the file and removes the temporary one: the old destination stays.
void abandon_destination(destination& d);

// Bytes read from the start of a file, in a buffer that nothing filled
// before the read did.
struct file_start {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view text() const { return std::string_view(bytes.get(), size); }
};

// The first `limit` bytes of the file that the map would replace; none when
// there is none (no file yet, a device, a pipe, a descriptor of the
// program's own) or it cannot be read.
file_start replaced_file_start(const char* path, std::size_t limit);

} // namespace facefold
