#include "convert/destination.hpp"

#include "platform/platform.hpp"

#include <cerrno>

namespace facefold {
namespace {

// Interruptions held back, where the destination guards against them,
// while a temporary file is made or named and guarded, so that none can end
// the program between the two.
class interruption_hold {
  public:
    explicit interruption_hold(bool hold) : holding_(hold) {
        if (holding_) {
            held_ = hold_interruptions();
        }
    }
    ~interruption_hold() {
        if (holding_) {
            allow_interruptions(held_);
        }
    }
    interruption_hold(const interruption_hold&) = delete;
    interruption_hold& operator=(const interruption_hold&) = delete;

  private:
    bool holding_;
    held_interruptions held_{};
};

// An interruption from now on removes the named temporary file.
void guard(destination::state& d) {
    if (d.guards_interruptions) {
        guard_temporary(d.temporary.path.c_str());
    }
}

// Ends the opening of a destination that another run holds: false.
bool held_by_another_run(destination::state& d) {
    unlock_file(d.lock);
    std::fclose(d.file);
    d.file = nullptr;
    d.held_elsewhere = true;
    return false;
}

bool is_regular_stream(std::FILE* file) {
    file_facts facts;
    // A device or a pipe: nothing stays that a second writer could mix into.
    return describe_open_file(file, facts) && facts.is_regular;
}

// Takes the lock of a file written in place by name before its first
// byte. False when another run holds it; a file system without locks is
// written as before.
bool lock_in_place(destination::state& d) {
    if (is_regular_stream(d.file) && lock_file(d.file, d.lock) == lock_outcome::held_elsewhere) {
        return held_by_another_run(d);
    }
    return true;
}

bool open_directly(const char* path, bool existing_file, destination::state& d) {
    // A file written in place keeps its content until the map starts.
    d.file = existing_file ? open_for_updating(path) : open_for_writing(path);
    d.empty_first = existing_file;
    if (d.file == nullptr) {
        d.error = library_error();
        return false;
    }
    return lock_in_place(d);
}

bool open_through_descriptor(const destination_stream& stream, destination::state& d) {
    d.through_descriptor = true;
    if (stream.closed_at_start) {
        // Its number now holds the null device, which takes no map.
        d.error = {EBADF, false};
        return false;
    }
    d.file = open_descriptor_for_writing(stream.descriptor);
    if (d.file == nullptr) {
        d.error = library_error();
        return false;
    }
    return true; // locked by lock_descriptor(), once its start has been looked at
}

} // namespace

bool destination::open(const char* path, const destination_stream& stream) {
    abandon();
    state& d = state_;
    const bool guards = d.guards_interruptions;
    d = state();
    d.guards_interruptions = guards;
    // `>> log`, or a group of commands sharing one file, must keep what the
    // file holds and what others write after the map.
    if (stream.descriptor >= 0) {
        return open_through_descriptor(stream, d);
    }
    path_facts facts;
    const bool exists = describe_path(path, facts);
    if (!exists && is_unresolvable_name(system_call_error())) {
        d.error = system_call_error(); // a loop of links: there is no file to write
        return false;
    }
    if (exists && !facts.regular) {
        return open_directly(path, false, d); // a device, a pipe, a console
    }
    // The name to replace is that of the file itself, not of a link to it.
    d.target = resolve_links(path);
    path_facts target_facts;
    if (exists && !describe_path(d.target.c_str(), target_facts)) {
        return open_directly(path, true, d); // reached by a name that cannot be followed
    }
    if (exists && facts.links > 1) {
        return open_directly(d.target.c_str(), true, d); // every name must see the new map
    }
    if (exists && !facts.writable) {
        // Replacing would get round the file's own protection; opening it
        // tells why it cannot be written.
        return open_directly(d.target.c_str(), true, d);
    }
    // A run writing the file in place must not see it swapped away under
    // it, nor start writing the old file while this run replaces it. Runs
    // that replace it share the lock: each leaves a whole map.
    file_id replaced;
    if (exists && identify_file(d.target.c_str(), replaced) &&
        lock_named_file(d.target.c_str(), replaced, true, d.replaced_lock) ==
            lock_outcome::held_elsewhere) {
        d.held_elsewhere = true;
        return false;
    }
    remove_leftover_temporaries(d.target);
    // An unnamed file needs no guard until it gets its name.
    const interruption_hold held(d.guards_interruptions);
    d.file = create_temporary_beside(d.target, exists ? &facts : nullptr, d.temporary);
    d.error = system_call_error();
    d.replaces = d.file != nullptr;
    if (d.replaces && !d.temporary.path.empty()) {
        guard(d);
    }
    if (d.file != nullptr) {
        // A later run removes only the temporary files it can lock.
        lock_file(d.file, d.lock, true);
        return true;
    }
    // Written in place after all, under the lock of a writer in place.
    unlock_file(d.replaced_lock);
    if (exists && is_permission_error(d.error)) {
        return open_directly(d.target.c_str(), true, d); // the folder admits no new file
    }
    return false;
}

bool destination::lock_descriptor(const char* path) {
    state& d = state_;
    if (!d.through_descriptor || !is_regular_stream(d.file)) {
        return true;
    }
    // Through a file of this run's own, the lock keeps runs that replace
    // the file out; for this process, it keeps out the runs that inherited
    // the same descriptor, which share the open file and so any lock on it.
    file_id written;
    if (identify_descriptor(fileno(d.file), written) &&
        lock_named_file(path, written, false, d.lock) == lock_outcome::held_elsewhere) {
        return held_by_another_run(d);
    }
    if (lock_for_this_process(d.file) == lock_outcome::held_elsewhere) {
        return held_by_another_run(d);
    }
    return true;
}

bool destination::begin() {
    state& d = state_;
    if (d.empty_first && !empty_open_file(d.file)) {
        d.error = library_error();
        return false;
    }
    return true;
}

namespace {

// Everything written reaches the device: a file written in place holds the
// whole map there before the run says it is written.
bool complete_in_place(destination::state& d) {
    if (std::fflush(d.file) != 0) {
        d.error = library_error();
        return false;
    }
    if (!flush_to_device(d.file)) {
        d.error = system_call_error();
        return false;
    }
    return true;
}

// The same, and an unnamed file gets its name; before it replaces the old
// map, as a power cut after the rename must not find the new name on a file
// whose data never reached the disk.
bool complete_temporary(destination::state& d) {
    if (!complete_in_place(d)) {
        return false;
    }
    const interruption_hold held(d.guards_interruptions);
    const bool named = name_temporary(d.target, d.file, d.temporary);
    if (named) {
        guard(d);
    } else {
        d.error = system_call_error();
    }
    return named;
}

// The temporary file is done with: removed unless `remove` is false (it
// took the destination's name, or holds a map that could be put nowhere
// else), and no longer guarded.
void drop_temporary(destination::state& d, bool remove) {
    if (remove && !d.temporary.path.empty()) {
        remove_file(d.temporary.path);
    }
    if (d.guards_interruptions) {
        release_temporary();
    }
    d.temporary = temporary_file();
    d.replaces = false;
}

// What the destination holds now may be replaced: false, with
// replacement_refused set, when `may_replace` says no.
bool passes_check(destination::state& d, const replacement_check& may_replace) {
    if (may_replace.test != nullptr && !may_replace.test(may_replace.context, d.target.c_str())) {
        d.replacement_refused = true;
        return false;
    }
    return true;
}

// Copies the complete temporary file into the destination, which refused
// to be replaced but may be written, under the destination's lock. False
// with `kept` set when the copy itself failed: the destination may hold
// part of the map then, and the temporary file the whole of it.
bool copy_in_place(destination::state& d, const replacement_check& may_replace) {
    std::FILE* file = open_for_updating(d.target.c_str());
    if (file != nullptr && !is_regular_stream(file)) {
        std::fclose(file); // swapped for a pipe or a device meanwhile: no map goes there
        file = nullptr;
    }
    if (file == nullptr) {
        return false; // the refused move's error stands
    }
    // The shared lock of a replacing run would exclude this run's own
    // writer's lock.
    unlock_file(d.replaced_lock);
    file_lock lock;
    if (lock_file(file, lock) == lock_outcome::held_elsewhere) {
        std::fclose(file);
        d.held_elsewhere = true;
        d.kept = d.temporary.path;
        return false;
    }
    // Looked at again under the lock, which keeps writers in place out.
    bool ok = passes_check(d, may_replace);
    if (ok) {
        // An interruption from here on leaves the whole map where it is.
        if (d.guards_interruptions) {
            release_temporary();
        }
        ok = empty_open_file(file) && copy_held_file(d.lock, file) && flush_to_device(file);
        if (!ok) {
            d.error = system_call_error();
        }
    }
    if (std::fclose(file) != 0 && ok) {
        d.error = library_error();
        ok = false;
    }
    if (!ok && !d.replacement_refused) {
        d.kept = d.temporary.path;
    }
    unlock_file(lock);
    return ok;
}

// Puts the complete temporary file in place: by its name, or, where the
// destination may be written but not replaced, by a copy.
bool put_in_place(destination::state& d, const replacement_check& may_replace) {
    // What the destination holds now, the moment before it is replaced: a
    // file saved there while the map was written is looked at too.
    if (!passes_check(d, may_replace)) {
        return false;
    }
    if (replace_file(d.temporary.path, d.target)) {
        flush_folder_entry(d.target);
        drop_temporary(d, false);
        return true;
    }
    d.error = system_call_error();
    const bool copied = is_refused_replacement(d.error) && copy_in_place(d, may_replace);
    drop_temporary(d, d.kept.empty());
    return copied;
}

} // namespace

bool destination::finish(const replacement_check& may_replace) {
    state& d = state_;
    bool ok = d.replaces ? complete_temporary(d) : complete_in_place(d);
    if (std::fclose(d.file) != 0 && ok) {
        d.error = library_error();
        ok = false;
    }
    d.file = nullptr;
    // The lock outlives the stream: the temporary file stays locked until
    // it has taken the destination's name or been copied there.
    if (d.replaces) {
        if (ok) {
            ok = put_in_place(d, may_replace);
        } else {
            drop_temporary(d, true);
        }
    }
    unlock_file(d.lock);
    unlock_file(d.replaced_lock);
    return ok;
}

void destination::abandon() {
    state& d = state_;
    if (d.file != nullptr) {
        std::fclose(d.file);
        d.file = nullptr;
    }
    if (d.replaces) {
        drop_temporary(d, true);
    }
    unlock_file(d.lock);
    unlock_file(d.replaced_lock);
}

file_start replaced_file_start(const char* path, const destination_stream& stream,
                               std::size_t limit) {
    if (stream.descriptor < 0) {
        return replaced_file_start(path, limit);
    }
    if (stream.closed_at_start) {
        return {};
    }
    file_start start;
    start.bytes.reset(new char[limit]);
    const std::ptrdiff_t size =
        read_at_descriptor_position(stream.descriptor, path, start.bytes.get(), limit);
    start.unreadable = size < 0;
    start.error = {EACCES, false};
    start.size = size < 0 ? 0 : static_cast<std::size_t>(size);
    return start;
}

file_start replaced_file_start(const char* path, std::size_t limit) {
    path_facts facts;
    if (!describe_path(path, facts) || !facts.regular) {
        return {};
    }
    std::FILE* file = open_for_reading(path);
    if (file == nullptr) {
        file_start none;
        none.error = library_error();
        none.unreadable = is_permission_error(none.error);
        return none;
    }
    // Not set to zeros first: the read fills what is looked at.
    file_start start;
    start.bytes.reset(new char[limit]);
    start.size = std::fread(start.bytes.get(), 1, limit, file);
    std::fclose(file);
    return start;
}

} // namespace facefold
