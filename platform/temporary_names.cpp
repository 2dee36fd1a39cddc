#include "platform/temporary_names.hpp"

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

namespace {

// A number as temporary_name writes it: digits without a leading zero, at
// most `largest`.
bool is_written_number(std::string_view digits, unsigned long long largest) {
    if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1)) {
        return false;
    }
    unsigned long long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n * 10 + static_cast<unsigned long long>(c - '0');
    }
    return n <= largest;
}

} // namespace

bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size() + temporary_suffix.size() ||
        name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - temporary_suffix.size()) != temporary_suffix) {
        return false;
    }
    name = name.substr(prefix.size(), name.size() - prefix.size() - temporary_suffix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    // Process ids are positive and fit a signed 32-bit number.
    const std::string_view process = name.substr(0, dash);
    return is_written_number(process, 0x7FFFFFFFull) && process != "0" &&
           is_written_number(name.substr(dash + 1), 0xFFFFFFFFull);
}

} // namespace facefold
