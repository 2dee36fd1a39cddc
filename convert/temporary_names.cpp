#include "convert/temporary_names.hpp"

#include <atomic>

namespace facefold {
namespace {

#ifdef _WIN32
constexpr std::string_view hidden_mark = "";
#else
constexpr std::string_view hidden_mark = ".";
#endif
constexpr std::string_view temporary_marker = ".facefold-";
constexpr std::string_view temporary_suffix = ".tmp";
// Room for the process id, a dash and the counter, each number at its
// longest, so that the part taken from NAME depends on NAME alone.
constexpr std::size_t number_room = 10 + 1 + 10;

bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How long the file system counts a name: in bytes on POSIX systems, in
// UTF-16 units on Windows.
std::size_t name_units(std::string_view name) {
#ifdef _WIN32
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        units += is_utf8_continuation(c) ? 0 : (byte >= 0xF0 ? 2 : 1);
    }
    return units;
#else
    return name.size();
#endif
}

// Numbers the temporary files of this process.
std::atomic<unsigned> temporary_count{0};

} // namespace

std::string temporary_prefix(std::string_view name, std::size_t limit) {
    const std::size_t fixed =
        hidden_mark.size() + temporary_marker.size() + number_room + temporary_suffix.size();
    while (!name.empty() && fixed + name_units(name) > limit) {
        while (!name.empty() && is_utf8_continuation(name.back())) {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            name.remove_suffix(1);
        }
    }
    std::string prefix(hidden_mark);
    prefix += name;
    prefix += temporary_marker;
    return prefix;
}

std::string temporary_name(const std::string& prefix, unsigned long process) {
    return prefix + std::to_string(process) + "-" + std::to_string(temporary_count++) +
           std::string(temporary_suffix);
}

unsigned long temporary_owner(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix ||
        name.size() < prefix.size() + temporary_suffix.size() ||
        name.substr(name.size() - temporary_suffix.size()) != temporary_suffix) {
        return 0;
    }
    name = name.substr(prefix.size(), name.size() - prefix.size() - temporary_suffix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == name.size()) {
        return 0;
    }
    unsigned long process = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == dash) {
            continue;
        }
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        if (i < dash) {
            process = process * 10 + static_cast<unsigned long>(name[i] - '0');
        }
    }
    return process <= 0x7FFFFFFFul ? process : 0;
}

} // namespace facefold
