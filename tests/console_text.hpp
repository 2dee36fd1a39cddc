// What the program prints around a conversion, for the end-to-end tests:
// the banner, which carries the build date and is checked for its form, and
// the echo of the paths.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

// `out` after the banner that starts it; all of it, and a failure, where no
// banner starts it.
inline std::string without_banner(const std::string& out) {
    static const std::regex banner("\nfacefold v0\\.1 \\([A-Z][a-z][a-z] [ 123][0-9] [0-9]{4}\\)\n"
                                   "Copyright \\(c\\) 2026 the facefold authors\n\n");
    std::smatch m;
    if (!std::regex_search(out, m, banner, std::regex_constants::match_continuous)) {
        ADD_FAILURE() << "no banner at the start of:\n" << out;
        return out;
    }
    return m.suffix();
}

inline std::string echo(const std::string& source, const std::string& destination) {
    return "     source map: " + source + "\ndestination map: " + destination +
           "\nconversion type: wc33 -> stdmap\n\n";
}
