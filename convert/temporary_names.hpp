// The names of the temporary files written beside a destination NAME:
// [.]NAME.facefold-PID-N.tmp, hidden where a leading dot hides. The process
// id tells a later run whether the file's writer still runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace facefold {

// The start of every temporary name for a destination called `name` in a
// folder whose names hold at most `limit` units (bytes on POSIX systems,
// UTF-16 units on Windows): `name` is cut, a whole character at a time,
// until the longest temporary name fits.
std::string temporary_prefix(std::string_view name, std::size_t limit);

// The temporary name after `prefix` for the process `process`, numbered on
// from the names this process made before.
std::string temporary_name(const std::string& prefix, unsigned long process);

// The process id in a temporary name that starts with `prefix`; 0 for any
// other name.
unsigned long temporary_owner(std::string_view name, std::string_view prefix);

} // namespace facefold
