// What a line of a map is, decided once for every way it was read: by the
// conversion pass, and by the checks that tell what form a file is in.
#pragma once

#include "convert/face_line.hpp"

#include <cstddef>
#include <string_view>

namespace facefold {

// Editors write a header comment naming the file's format, and some choose
// their parser by it, so it must name the format written.
struct header_rewrite {
    std::string_view source;
    std::string_view destination;
};
inline constexpr header_rewrite header_rewrites[] = {
    {"// Format: Valve", "// Format: Standard"},
    {"// Format: Quake2 (Valve)", "// Format: Quake2"},
    {"// Format: Quake3 (Valve)", "// Format: Quake3 (legacy)"},
};
// The same headers, the other way.
inline constexpr header_rewrite header_rewrites_to_valve[] = {
    {"// Format: Standard", "// Format: Valve"},
    {"// Format: Quake2", "// Format: Quake2 (Valve)"},
    {"// Format: Quake3 (legacy)", "// Format: Quake3 (Valve)"},
};

// Blanks and tabs around the map-version line and a format header, and
// between the words of the map-version line, change nothing: the line still
// declares the version or format of the source.
enum class line_kind {
    face,
    open_brace,
    close_brace,
    format_header,
    map_version,
    worldspawn_class, // "classname" "worldspawn"
    other
};
struct line_class {
    line_kind kind = line_kind::other;
    std::size_t indentation = 0;
    std::string_view core;                  // the line without the blanks and tabs around it
    const header_rewrite* header = nullptr; // for a format header
};

// `core`, a line without the blanks and tabs around it, is the key line of
// `key` and `value`, both quoted: editors and hand edits separate the two
// words by blanks or tabs, and any other text is another line.
inline bool is_key_line(std::string_view core, std::string_view key, std::string_view value) {
    if (core.size() <= key.size() + value.size() || core.substr(0, key.size()) != key ||
        core.substr(core.size() - value.size()) != value) {
        return false;
    }
    for (std::size_t i = key.size(); i < core.size() - value.size(); ++i) {
        if (core[i] != ' ' && core[i] != '\t') {
            return false;
        }
    }
    return true;
}

// `headers`: the format comments the direction rewrites.
template <std::size_t n>
line_class classify(std::string_view line, const header_rewrite (&headers)[n]) {
    line_class c;
    c.indentation = indentation_length(line);
    c.core = line.substr(c.indentation);
    if (c.core.empty()) {
        return c;
    }
    switch (c.core[0]) {
    case '(':
        c.kind = line_kind::face;
        return c;
    case '{':
        c.kind = line_kind::open_brace;
        return c;
    case '}':
        c.kind = line_kind::close_brace;
        return c;
    case '"': // only these start the lines that can be more than copied
    case '/':
        break;
    default:
        return c;
    }
    while (!c.core.empty() && (c.core.back() == ' ' || c.core.back() == '\t')) {
        c.core.remove_suffix(1);
    }
    if (is_key_line(c.core, "\"mapversion\"", "\"220\"")) {
        c.kind = line_kind::map_version;
    } else if (is_key_line(c.core, "\"classname\"", "\"worldspawn\"")) {
        c.kind = line_kind::worldspawn_class;
    }
    for (const header_rewrite& h : headers) {
        if (c.core == h.source) {
            c.kind = line_kind::format_header;
            c.header = &h;
        }
    }
    return c;
}

inline line_class classify(std::string_view line) {
    return classify(line, header_rewrites);
}

// Editors on Windows may start the file with a UTF-8 byte-order mark.
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

inline bool starts_with_byte_order_mark(std::string_view line) {
    return line.substr(0, byte_order_mark.size()) == byte_order_mark;
}

} // namespace facefold
