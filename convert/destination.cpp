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

} // namespace

bool open_destination(const char* path, destination& d) {
    d = destination();
    path_facts facts;
    const bool exists = describe_path(path, facts);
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
    const held_interruptions held = hold_interruptions();
    d.file = create_temporary_beside(d.target, exists ? &facts : nullptr, d.temporary);
    d.error = system_call_error();
    if (d.file != nullptr) {
        guard_temporary(d.temporary.c_str());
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

bool finish_destination(destination& d) {
    bool ok = std::fclose(d.file) == 0;
    d.file = nullptr;
    if (!ok) {
        d.error = library_error();
    }
    if (!d.temporary.empty()) {
        if (ok && !replace_file(d.temporary, d.target)) {
            d.error = system_call_error();
            ok = false;
        }
        if (!ok) {
            remove_file(d.temporary);
        }
        release_temporary();
        d.temporary.clear();
    }
    return ok;
}

void abandon_destination(destination& d) {
    if (d.file != nullptr) {
        std::fclose(d.file);
        d.file = nullptr;
    }
    if (!d.temporary.empty()) {
        remove_file(d.temporary);
        release_temporary();
        d.temporary.clear();
    }
}

} // namespace facefold
