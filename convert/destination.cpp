#include "convert/destination.hpp"

#include "convert/platform.hpp"

namespace facefold {
namespace {

bool open_directly(const char* path, bool existing_file, destination& d) {
    // A file written in place keeps its content until the map starts.
    d.file = existing_file ? open_for_updating(path) : open_for_writing(path);
    d.empty_first = existing_file;
    if (d.file == nullptr) {
        d.error = library_error();
        return false;
    }
    return true;
}

bool open_through_descriptor(int descriptor, destination& d) {
    d.through_descriptor = true;
    d.file = open_descriptor_for_writing(descriptor);
    if (d.file == nullptr) {
        d.error = library_error();
        return false;
    }
    return true;
}

} // namespace

bool open_destination(const char* path, destination& d) {
    d = destination();
    // `>> log`, or a group of commands sharing one file, must keep what the
    // file holds and what others write after the map.
    const int descriptor = descriptor_named(path);
    if (descriptor >= 0) {
        return open_through_descriptor(descriptor, d);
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
    remove_leftover_temporaries(d.target);
    // An unnamed file needs no guard until it gets its name.
    const held_interruptions held = hold_interruptions();
    d.file = create_temporary_beside(d.target, exists ? &facts : nullptr, d.temporary);
    d.error = system_call_error();
    d.replaces = d.file != nullptr;
    if (d.replaces && !d.temporary.path.empty()) {
        guard_temporary(d.temporary.path.c_str());
    }
    allow_interruptions(held);
    if (d.file != nullptr) {
        return true;
    }
    if (exists && is_permission_error(d.error)) {
        return open_directly(d.target.c_str(), true, d); // the folder admits no new file
    }
    return false;
}

bool begin_destination(destination& d) {
    if (d.empty_first && !empty_open_file(d.file)) {
        d.error = library_error();
        return false;
    }
    return true;
}

namespace {

// Everything written reaches the system, and an unnamed file gets its name.
bool complete_temporary(destination& d) {
    if (std::fflush(d.file) != 0) {
        d.error = library_error();
        return false;
    }
    const held_interruptions held = hold_interruptions();
    const bool named = name_temporary(d.target, d.file, d.temporary);
    if (named) {
        guard_temporary(d.temporary.path.c_str());
    } else {
        d.error = system_call_error();
    }
    allow_interruptions(held);
    return named;
}

} // namespace

namespace {

// The temporary file is done with: removed unless it took the
// destination's name, and no longer guarded.
void drop_temporary(destination& d, bool took_the_name) {
    if (!took_the_name && !d.temporary.path.empty()) {
        remove_file(d.temporary.path);
    }
    release_temporary();
    d.temporary = temporary_file();
    d.replaces = false;
}

} // namespace

bool finish_destination(destination& d) {
    bool ok = !d.replaces || complete_temporary(d);
    if (std::fclose(d.file) != 0 && ok) {
        d.error = library_error();
        ok = false;
    }
    d.file = nullptr;
    if (d.replaces) {
        if (ok && !replace_file(d.temporary.path, d.target)) {
            d.error = system_call_error();
            ok = false;
        }
        drop_temporary(d, ok);
    }
    return ok;
}

void abandon_destination(destination& d) {
    if (d.file != nullptr) {
        std::fclose(d.file);
        d.file = nullptr;
    }
    if (d.replaces) {
        drop_temporary(d, false);
    }
}

file_start replaced_file_start(const char* path, std::size_t limit) {
    path_facts facts;
    if (descriptor_named(path) >= 0 || !describe_path(path, facts) || !facts.regular) {
        return {};
    }
    std::FILE* file = open_for_reading(path);
    if (file == nullptr) {
        return {};
    }
    // Not set to zeros first: the read fills what is looked at.
    file_start start{std::unique_ptr<char[]>(new char[limit]), 0};
    start.size = std::fread(start.bytes.get(), 1, limit, file);
    std::fclose(file);
    return start;
}

} // namespace facefold
