// Writing the parts of a face line that both forms share: short texts
// copied in whole blocks, the three points, and the room their writers need.
#pragma once

#include "convert/face_line.hpp"
#include "convert/fast_paths.hpp"
#include "convert/number_text.hpp"
#include "convert/streams.hpp"

#include <cassert>
#include <cstring>
#include <string_view>

namespace facefold {

// The longest text of a number and the blank after it.
constexpr std::size_t number_room = number_text_capacity + 1;

// The room the surface flags take after a face, each after a blank.
inline std::size_t surface_flags_size(const face_fields& f) {
    return f.has_surface_flags ? f.surface_flags[0].size() + f.surface_flags[1].size() +
                                     f.surface_flags[2].size() + 3
                               : 0;
}

// The writers below copy short texts in whole blocks: from text in the
// input block 16 bytes at a time, and the zeros of six decimals 8 at a
// time, so they may write up to `over_write` bytes past the end of what
// they write. Every room they write into is taken that much larger.
constexpr std::size_t over_write = 16;
static_assert(over_write >= text_read_ahead, "a copied block of the input fits the room");

// Writes what `write` writes (at most `bound` bytes) straight into the
// output block, or through a buffer of its own when the block is too small.
template <std::size_t bound, typename Writer> void put_written(output_buffer& out, Writer write) {
    constexpr std::size_t size = bound + over_write;
    if (char* p = room(out, size)) {
        char* const end = write(p);
        assert(end + over_write <= p + size);
        commit(out, end);
        return;
    }
    char text[size];
    put(out, text, static_cast<std::size_t>(write(text) - text));
}

// Text that is mostly a few bytes long (a number, an indentation, a name),
// copied without a call and without reading outside `text`; or, where the
// text lies in the block, in blocks of 16.
template <text_room place> FACEFOLD_ALWAYS_INLINE char* copy_text(char* p, std::string_view text) {
    const char* const t = text.data();
    const std::size_t n = text.size();
    if (place == text_room::padded) {
        std::memcpy(p, t, 16); // most texts are no longer
        for (std::size_t i = 16; i < n; i += 16) {
            std::memcpy(p + i, t + i, 16);
        }
        return p + n;
    }
    if (n > 16) {
        std::memcpy(p, t, n);
    } else if (n >= 8) {
        std::memcpy(p, t, 8);
        std::memcpy(p + n - 8, t + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(p, t, 4);
        std::memcpy(p + n - 4, t + n - 4, 4);
    } else if (n != 0) {
        p[0] = t[0];
        p[n / 2] = t[n / 2];
        p[n - 1] = t[n - 1];
    }
    return p + n;
}

// The first blank at or after `p` in text of the input block, where every
// coordinate ends with one; found eight bytes at a time.
FACEFOLD_ALWAYS_INLINE const char* blank_at_or_after(const char* p) {
    for (;; p += 8) {
        const std::uint64_t blanks = at_or_below_blank(load_word(p));
        if (blanks != 0) {
            return p + (lowest_set_bit(blanks) >> 3);
        }
    }
}

// The points where some of their texts are not their written forms: the
// others copied from the source, which holds "( x y z ) ( x y z ) ( x y z ) ".
inline char* write_rewritten_points(char* p, const face_texts& t) {
    const char* q = t.points.data();
    for (int i = 0; i < 9; ++i) {
        if (i % 3 == 0) {
            std::memcpy(p, "( ", 2);
            p += 2;
            q += 2;
        }
        if ((t.rewritten_points & (1U << i)) != 0) {
            std::memcpy(p, t.point_room[i], sizeof t.point_room[i]);
            p += t.point_length[i];
            q += t.point_own_length[i];
        } else {
            const char* const end = blank_at_or_after(q);
            p = copy_text<text_room::padded>(
                p, std::string_view(q, static_cast<std::size_t>(end - q)));
            q = end;
        }
        *p++ = ' ';
        ++q;
        if (i % 3 == 2) {
            std::memcpy(p, ") ", 2);
            p += 2;
            q += 2;
        }
    }
    return p;
}

template <text_room place> inline char* write_points(char* p, const face_fields& f) {
    if (f.texts.points_tidy) {
        return copy_text<place>(p, f.texts.points);
    }
    if (!f.texts.points_from_parts) {
        return write_rewritten_points(p, f.texts);
    }
    for (int i = 0; i < 9; i += 3) {
        *p++ = '(';
        *p++ = ' ';
        for (int j = i; j < i + 3; ++j) {
            p = write_plain(p, f.points[j], f.point_parts[j]);
            *p++ = ' ';
        }
        *p++ = ')';
        *p++ = ' ';
    }
    return p;
}

} // namespace facefold
