/*
 * Makes a path fit to print, so that control characters in it cannot act on a terminal or break a
 * line. A path without controls comes back unchanged, single backslashes included. One control
 * anywhere makes the whole path be rewritten, with control bytes escaped and backslashes doubled,
 * so that a real backslash cannot be read as the start of an escape.
 */
#include "convert/shown_path.hpp"

namespace facefold {
namespace {

// C0 controls and DEL, and the C1 controls U+0080 to U+009F, which UTF-8
// writes as C2 80 to C2 9F and some terminals act on.
std::size_t control_length(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
        return 1;
    }
    // A C2 that ends the text, or leads an ordinary character such as C2 A9, is no control and is
    // copied as it stands.
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        return next >= 0x80 && next <= 0x9F ? 2 : 0;
    }
    return 0;
}

bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (control_length(text, i) != 0) {
            return true;
        }
    }
    return false;
}

void put_escape(unsigned char byte, std::string& shown) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (byte) {
    case '\n':
        shown += "\\n";
        return;
    case '\t':
        shown += "\\t";
        return;
    case '\r':
        shown += "\\r";
        return;
    default:
        shown += "\\x";
        shown += hex[byte >> 4];
        shown += hex[byte & 0xF];
    }
}

} // namespace

std::string shown_path(std::string_view path) {
    if (!has_control(path)) {
        return std::string(path);
    }
    std::string shown;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t control = control_length(path, i);
        // Both bytes of a C1 control are escaped: C2 85 is shown as \xc2\x85.
        for (std::size_t k = 0; k < control; ++k) {
            put_escape(static_cast<unsigned char>(path[i + k]), shown);
        }
        if (control == 0 && path[i] == '\\') {
            shown += "\\\\";
        } else if (control == 0) {
            shown += path[i];
        }
        i += control == 0 ? 1 : control;
    }
    return shown;
}

} // namespace facefold
