// Fuzzes the face line translation. Beyond surviving, every line must come
// out either untouched (the caller copies it) or as a standard face whose
// values read back, through the C library, as exactly those parsed.
#include "convert/face_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::string_view line, const std::string& out) {
    std::fprintf(stderr, "property broken: %s\nline: [%.*s]\nout:  [%s]\n", what,
                 static_cast<int>(line.size()), line.data(), out.c_str());
    std::abort();
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        parts.push_back(text.substr(start, blank - start));
        if (blank == std::string::npos) {
            return parts;
        }
        start = blank + 1;
    }
}

// A point is written in plain notation: optional minus, digits, optional fraction.
bool is_plain(const std::string& t) {
    std::size_t i = t[0] == '-' ? 1 : 0;
    const std::size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        ++i;
    }
    if (i == digits) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        const std::size_t frac = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
        }
        if (i == frac || t.back() == '0') {
            return false;
        }
    }
    return i == t.size() && t != "-0";
}

std::string six_decimals(float value) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

std::string translate(std::string_view line, facefold::face_fields& fields,
                      facefold::face_outcome& outcome, bool keep_alignment = false) {
    std::string out;
    // A small block drives the buffer through its flush and long-write paths.
    facefold::output_buffer buffer = facefold::make_output_buffer(facefold::make_sink(out), 16);
    outcome = facefold::translate_face(line, fields, buffer, {keep_alignment}).outcome;
    facefold::flush(buffer);
    return out;
}

// The fields as a source line, written by the C library.
std::string source_form(const facefold::face_fields& f) {
    std::string line;
    char text[512];
    auto add_double = [&](double v) {
        std::snprintf(text, sizeof text, "%.17g ", v);
        line += text;
    };
    auto add_float = [&](float v) {
        std::snprintf(text, sizeof text, "%.9g ", static_cast<double>(v));
        line += text;
    };
    for (int p = 0; p < 9; p += 3) {
        line += "( ";
        add_double(f.points[p]);
        add_double(f.points[p + 1]);
        add_double(f.points[p + 2]);
        line += ") ";
    }
    line += std::string(f.texture_name) + " [ ";
    for (double v : f.axes.u_axis) {
        add_double(v);
    }
    add_float(f.singles[0]);
    line += "] [ ";
    for (double v : f.axes.v_axis) {
        add_double(v);
    }
    add_float(f.singles[1]);
    line += "] ";
    for (int i = 2; i < 5; ++i) {
        add_float(f.singles[i]);
    }
    if (f.has_surface_flags) {
        for (std::string_view flag : f.surface_flags) {
            line += std::string(flag) + " ";
        }
    }
    return line;
}

// The face written, without the braces kept after it: those must be braces
// and white space alone, written as they stood.
std::string without_braces(const std::string& out, const facefold::face_fields& fields,
                           std::string_view line) {
    const std::string_view braces = fields.braces;
    if (braces.empty()) {
        return out;
    }
    if (braces.find_first_not_of("{} \t\v\f") != std::string_view::npos || braces.front() == ' ' ||
        braces.back() == ' ' || out.size() < braces.size() ||
        out.compare(out.size() - braces.size(), braces.size(), braces) != 0) {
        fail("braces not written as they stood after the face", line, out);
    }
    return out.substr(0, out.size() - braces.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The pass never hands over a line end or a NUL: lines end before them,
    // and one of them follows the line in memory (here the string's NUL).
    const std::string text(input.substr(0, input.find_first_of(std::string_view("\n\r\0", 3))));
    const std::string_view line = text;

    facefold::face_fields fields;
    facefold::face_outcome outcome;
    const std::string out = without_braces(translate(line, fields, outcome), fields, line);
    if (outcome == facefold::face_outcome::not_source_form) {
        if (!out.empty()) {
            fail("a line that did not match produced output", line, out);
        }
        return 0;
    }
    if (!facefold::is_face_line(line)) {
        fail("a line that is no face line was translated", line, out);
    }

    const std::size_t indent = facefold::indentation_length(line);
    if (out.compare(0, indent, line.substr(0, indent)) != 0) {
        fail("indentation not kept", line, out);
    }
    const std::vector<std::string> t = split_blanks(out.substr(indent));
    const std::size_t items = fields.has_surface_flags ? 24 : 21;
    if (t.size() != items + 1 || !t[items].empty()) {
        fail("not 21 items (24 with surface flags) and a trailing blank", line, out);
    }
    for (int p = 0; p < 15; p += 5) {
        if (t[p] != "(" || t[p + 4] != ")") {
            fail("point brackets", line, out);
        }
        for (int i = 1; i <= 3; ++i) {
            const std::string& coordinate = t[p + i];
            const double written = fields.points[p / 5 * 3 + i - 1];
            if (!is_plain(coordinate) || std::strtod(coordinate.c_str(), nullptr) != written) {
                fail("a point does not read back", line, out);
            }
        }
    }
    if (t[15] != fields.texture_name || t[15].empty() ||
        line.find(fields.texture_name) == std::string_view::npos) {
        fail("texture name", line, out);
    }
    for (int i = 0; i < 5; ++i) {
        if (t[16 + i] != six_decimals(fields.singles[i])) {
            fail("a real is not printf's %f of its value", line, out);
        }
    }

    // Fitted, the face keeps its points and name, and its five numbers are
    // plain, finite decimals.
    facefold::face_fields fitted;
    facefold::face_outcome fitted_outcome;
    const std::string kept =
        without_braces(translate(line, fitted, fitted_outcome, true), fitted, line);
    const std::vector<std::string> k = split_blanks(kept.substr(indent));
    if (fitted_outcome != outcome || k.size() != t.size() ||
        !std::equal(t.begin(), t.begin() + 16, k.begin()) ||
        !std::equal(t.begin() + 21, t.end(), k.begin() + 21)) {
        fail("fitting changed more than the five numbers", line, kept);
    }
    for (int i = 16; i < 21; ++i) {
        if (!is_plain(k[i]) || k[i].size() > 340 ||
            !std::isfinite(std::strtod(k[i].c_str(), nullptr))) {
            fail("a fitted number is no plain decimal", line, kept);
        }
    }

    // The same values written out in full must read back as the same values.
    facefold::face_fields again;
    facefold::face_outcome outcome_again;
    const std::string canonical = source_form(fields);
    const std::string out_again = translate(canonical, again, outcome_again);
    if (outcome_again != facefold::face_outcome::translated || out_again != out.substr(indent) ||
        std::memcmp(again.axes.u_axis, fields.axes.u_axis, sizeof fields.axes.u_axis) != 0 ||
        std::memcmp(again.axes.v_axis, fields.axes.v_axis, sizeof fields.axes.v_axis) != 0) {
        fail("values do not survive a round trip", canonical, out_again);
    }
    return 0;
}
