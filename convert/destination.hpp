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

#include "platform/platform.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace facefold {

// Whether the file at `target` may be replaced, asked the moment before it
// is; null asks nothing.
struct replacement_check {
    void* context = nullptr;
    bool (*test)(void* context, const char* target) = nullptr;
};

// Where the map goes, opened, and what it takes to put the map in place.
// It owns what it opens: destroyed before finish() succeeded, it closes the
// file, removes the temporary one and releases its locks, so that every
// way out leaves the old destination as it was.
class destination {
  public:
    // `guards_interruptions`: an interruption (Ctrl+C, a termination
    // signal, a closed console) removes the temporary file while it has a
    // name, by handlers that stay installed for the rest of the program.
    explicit destination(bool guards_interruptions = false) {
        state_.guards_interruptions = guards_interruptions;
    }
    destination(const destination&) = delete;
    destination& operator=(const destination&) = delete;
    ~destination() { abandon(); }

    // Opens what the map is written to and locks a file written in place.
    // False, with error() set, when the destination cannot be written, or
    // with held_elsewhere() when another run writes it; nothing has changed
    // then.
    bool open(const char* path, const destination_stream& stream);
    // Locks a descriptor's regular file, once what a write would cover has
    // been looked at (looking opens and closes the file, which would end a
    // lock of this process's). False, with held_elsewhere(), when another
    // run writes it; the file is closed then.
    bool lock_descriptor(const char* path);
    // Called just before the first byte of the map is written: empties a
    // file written in place, which stays as it was until then. False when
    // that fails.
    bool begin();
    // Closes the file, flushes it to the device and puts the map in place:
    // by the temporary file's name or, where the destination refuses to be
    // replaced but may be written (a sticky folder, a file mounted by
    // itself), by a copy into it, under its lock. False, with error() set,
    // when closing or replacing failed, with held_elsewhere() when another
    // run writes the file the copy was for, or with replacement_refused()
    // when `may_replace` said no. The temporary file is gone then, unless
    // the copy failed or was refused as busy: kept() names it, holding the
    // whole map.
    bool finish(const replacement_check& may_replace = {});
    // Closes the file and removes the temporary one: the old destination
    // stays. Nothing happens when nothing is open.
    void abandon();

    std::FILE* file() const { return state_.file; }
    // Written into a new file that replaces the destination once complete.
    bool replaces() const { return state_.replaces; }
    // Written through a descriptor the program was given.
    bool through_descriptor() const { return state_.through_descriptor; }
    // Refused: another run holds the lock.
    bool held_elsewhere() const { return state_.held_elsewhere; }
    // finish() found that the file there now may not be replaced.
    bool replacement_refused() const { return state_.replacement_refused; }
    // The last failure, as the system reported it.
    const system_error& error() const { return state_.error; }
    // The temporary file left holding the complete map that could not be
    // put in place; "" when there is none.
    const std::string& kept() const { return state_.kept; }

    struct state {
        std::string target;       // the file that ends up holding the map (links followed)
        bool replaces = false;    // written into `temporary`, which then replaces `target`
        temporary_file temporary; // when it replaces
        std::FILE* file = nullptr;
        bool empty_first = false; // written directly over an existing file: emptied when the
                                  // map starts
        bool through_descriptor = false;
        file_lock lock;          // held from before the first byte until the map is in place
        file_lock replaced_lock; // shared, on the file a replacing run swaps away
        bool held_elsewhere = false;
        system_error error;
        bool guards_interruptions = false;
        bool replacement_refused = false;
        std::string kept; // the temporary file left holding the map
    };

  private:
    state state_;
};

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
// The same for a path that names no descriptor.
file_start replaced_file_start(const char* path, std::size_t limit);

} // namespace facefold
