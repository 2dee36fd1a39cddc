// The names of the temporary files written beside a destination NAME:
// [.]NAME.facefold-PID-N.tmp, hidden where a leading dot hides. The process
// id and the counter keep the names of runs apart; whether a file's writer
// still runs, its lock tells.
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

// True for a name that temporary_name could have made after `prefix`; a
// name of any other form is no file of this program's.
bool is_temporary_name(std::string_view name, std::string_view prefix);

} // namespace facefold
