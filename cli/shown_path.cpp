#include "cli/shown_path.hpp"

namespace facefold {
namespace {

enum class piece_kind {
    plain,      // shown as it is
    control,    // C0 controls, DEL and the C1 controls, byte by byte
    reordering, // a character that reorders or breaks a terminal's line, as \uHHHH
    invalid,    // a byte that is no part of valid UTF-8, as \xHH
};

struct piece {
    piece_kind kind = piece_kind::plain;
    std::size_t length = 1;
    char32_t code_point = 0;
};

unsigned char byte_at(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

// The bidirectional marks, embeddings, overrides and isolates, and the line
// and paragraph separators: a terminal would show the rest of the line in
// another order, or on another line.
bool reorders_line(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The UTF-8 sequence that starts at `at`, by the rules that leave out
// overlong forms, surrogates and code points past U+10FFFF; length 0 when
// none does.
piece utf8_sequence(std::string_view text, std::size_t at) {
    const unsigned char lead = byte_at(text, at);
    piece p;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        p.length = 2;
        p.code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        p.length = 3;
        p.code_point = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        p.length = 4;
        p.code_point = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        p.length = 0;
        return p;
    }
    if (text.size() - at < p.length) {
        p.length = 0;
        return p;
    }
    for (std::size_t k = 1; k < p.length; ++k) {
        const unsigned char next = byte_at(text, at + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            p.length = 0;
            return p;
        }
        p.code_point = (p.code_point << 6) | (next & 0x3F);
    }
    return p;
}

piece piece_at(std::string_view text, std::size_t at) {
    const unsigned char byte = byte_at(text, at);
    if (byte < 0x20 || byte == 0x7F) {
        return {piece_kind::control, 1, byte};
    }
    if (byte < 0x80) {
        return {piece_kind::plain, 1, byte};
    }
    piece p = utf8_sequence(text, at);
    if (p.length == 0) {
        return {piece_kind::invalid, 1, byte};
    }
    // The C1 controls U+0080 to U+009F, which some terminals act on.
    if (p.code_point <= 0x9F) {
        p.kind = piece_kind::control;
    } else if (reorders_line(p.code_point)) {
        p.kind = piece_kind::reordering;
    }
    return p;
}

bool needs_escapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const piece p = piece_at(text, i);
        if (p.kind != piece_kind::plain) {
            return true;
        }
        i += p.length;
    }
    return false;
}

void put_hex(unsigned value, int digits, const char* hex, std::string& shown) {
    for (int d = digits - 1; d >= 0; --d) {
        shown += hex[(value >> (4 * d)) & 0xF];
    }
}

void put_control(unsigned char byte, std::string& shown) {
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
        put_hex(byte, 2, "0123456789abcdef", shown);
    }
}

void put_piece(std::string_view text, std::size_t at, const piece& p, std::string& shown) {
    switch (p.kind) {
    case piece_kind::plain:
        if (text[at] == '\\') {
            shown += "\\\\";
        } else {
            shown.append(text, at, p.length);
        }
        return;
    case piece_kind::control:
        for (std::size_t k = 0; k < p.length; ++k) {
            put_control(byte_at(text, at + k), shown);
        }
        return;
    case piece_kind::reordering:
        shown += "\\u";
        put_hex(static_cast<unsigned>(p.code_point), 4, "0123456789ABCDEF", shown);
        return;
    case piece_kind::invalid:
        shown += "\\x";
        put_hex(byte_at(text, at), 2, "0123456789ABCDEF", shown);
        return;
    }
}

} // namespace

std::string shown_path(std::string_view path) {
    if (!needs_escapes(path)) {
        return std::string(path);
    }
    std::string shown;
    for (std::size_t i = 0; i < path.size();) {
        const piece p = piece_at(path, i);
        put_piece(path, i, p, shown);
        i += p.length;
    }
    return shown;
}

} // namespace facefold
