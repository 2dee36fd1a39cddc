// The few file-system questions whose answers differ between Windows and
// POSIX systems. Paths are UTF-8 on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace facefold {

// Opens a file for reading or for writing (created or emptied), in binary
// mode: the conversion applies its line-end rules itself.
std::FILE* open_for_reading(const char* path);
std::FILE* open_for_writing(const char* path);

struct file_facts {
    bool is_directory = false;
    bool is_regular = false; // only an ordinary file has a meaningful size
    std::uint64_t size = 0;
};
bool describe_open_file(std::FILE* file, file_facts& facts);

// True when `path` names the very file that `file` has open, under any
// spelling, hard link or symbolic link.
bool names_same_file(std::FILE* file, const char* path);

// True when `file` is a console (a terminal, a console window), where
// output should show at once rather than wait in a buffer. A Windows console
// is switched to UTF-8, the encoding of every path the program prints.
bool prepare_console(std::FILE* file);

#ifdef _WIN32
// Windows hands the arguments over as UTF-16; the program works in UTF-8.
std::string utf8_from_wide(const wchar_t* text);
#endif

} // namespace facefold
