// Where the map is written: a new file beside the destination that replaces
// it in one step once the map is complete, so that a failed or interrupted
// run leaves the old destination as it was. Files that cannot be replaced
// that way (devices, pipes, files with several names, files in a folder
// that admits no new file) are written directly, and a descriptor of the
// program's own that the destination names (/dev/stdout) is written at its
// position, as a shell's redirection left it. A file written in place is
// locked while it is written, and so is every temporary file, for its whole
// life: one writer at a time.
#pragma once

#include "convert/platform.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace facefold {

// What a destination path is to the run: a descriptor of the program's own
// (named as one, or the very file of standard output or standard error,
// under whatever name), or a file known by its path.
struct destination_stream {
    int descriptor = -1;          // -1: a file by its path
    bool closed_at_start = false; // a descriptor that was closed when the program started
};
destination_stream find_destination_stream(const char* path, const standard_streams& streams);

struct destination {
    std::string target;       // the file that ends up holding the map (links followed)
    bool replaces = false;    // written into `temporary`, which then replaces `target`
    temporary_file temporary; // when it replaces
    std::FILE* file = nullptr;
    bool empty_first = false;        // written directly over an existing file: emptied when the
                                     // map starts
    bool through_descriptor = false; // written through a descriptor the program was given
    file_lock lock;                  // held from before the first byte until the map is in place
    file_lock replaced_lock;         // shared, on the file a replacing run swaps away
    bool held_elsewhere = false;     // refused: another run holds the lock
    system_error error;              // the last failure, as the system reported it
};

// Opens what the map is written to and locks a file written in place.
// False, with `error` set, when the destination cannot be written, or with
// `held_elsewhere` when another run writes it; nothing has changed then.
bool open_destination(const char* path, const destination_stream& stream, destination& d);

// Locks a descriptor's regular file, once what a write would cover has
// been looked at (looking opens and closes the file, which would end a lock
// of this process's). False, with `held_elsewhere`, when another run
// writes it; the file is closed then.
bool lock_descriptor_destination(const char* path, destination& d);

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
    bool unreadable = false; // a file is there, but this run may not read it
    system_error error;      // why, when it is unreadable
    std::string_view text() const { return std::string_view(bytes.get(), size); }
};

// The first `limit` bytes of what the map would write over: the file it
// would replace, or a descriptor's regular file from its position on (none
// where it appends). None when there is no such file (no file yet, a
// device, a pipe) or it cannot be read.
file_start replaced_file_start(const char* path, const destination_stream& stream,
                               std::size_t limit);
file_start replaced_file_start(const char* path, std::size_t limit);

} // namespace facefold
