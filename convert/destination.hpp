// Where the map is written: a new file beside the destination that replaces
// it in one step once the map is complete, so that a failed or interrupted
// run leaves the old destination as it was. Files that cannot be replaced
// that way (devices, pipes, files with several names, files in a folder
// that admits no new file) are written directly.
#pragma once

#include "convert/platform.hpp"

#include <cstdio>
#include <string>

namespace facefold {

struct destination {
    std::string target;    // the file that ends up holding the map (links followed)
    std::string temporary; // written first, then moved over `target`; "" when written directly
    std::FILE* file = nullptr;
    bool empty_first = false; // written directly over an existing file: emptied when the map starts
    system_error error;       // the last failure, as the system reported it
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

} // namespace facefold
