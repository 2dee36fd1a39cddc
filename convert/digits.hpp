// Writing unsigned integers and rounding, small enough to be inlined into
// the loops that write face lines.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

#if defined(__GNUC__)
#define FACEFOLD_ALWAYS_INLINE inline __attribute__((always_inline))
#define FACEFOLD_NOINLINE __attribute__((noinline))
#else
#define FACEFOLD_ALWAYS_INLINE inline
#define FACEFOLD_NOINLINE
#endif

namespace facefold {

inline constexpr char digit_pairs[] = "00010203040506070809101112131415161718192021222324"
                                      "25262728293031323334353637383940414243444546474849"
                                      "50515253545556575859606162636465666768697071727374"
                                      "75767778798081828384858687888990919293949596979899";

inline int decimal_length(std::uint64_t value) {
    int n = 1;
    while (value >= 10000) {
        value /= 10000;
        n += 4;
    }
    return n + (value >= 10) + (value >= 100) + (value >= 1000);
}

// The digits of `value`, two at a time, written back to front in place.
inline char* write_long_unsigned(char* out, std::uint64_t value) {
    char* const end = out + decimal_length(value);
    char* p = end;
    while (value >= 100) {
        const auto pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--p = digit_pairs[pair + 1];
        *--p = digit_pairs[pair];
    }
    if (value >= 10) {
        const auto pair = static_cast<unsigned>(value) * 2;
        *--p = digit_pairs[pair + 1];
        *--p = digit_pairs[pair];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return end;
}

// The decimal digits of `value`; the short values of map coordinates inline.
FACEFOLD_ALWAYS_INLINE char* write_unsigned(char* out, std::uint64_t value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) {
        std::memcpy(out, digit_pairs + 2 * value, 2);
        return out + 2;
    }
    if (value < 10000) {
        const auto high = static_cast<unsigned>(value / 100);
        const auto low = static_cast<unsigned>(value % 100);
        if (high < 10) {
            *out = static_cast<char>('0' + high);
            std::memcpy(out + 1, digit_pairs + 2 * low, 2);
            return out + 3;
        }
        std::memcpy(out, digit_pairs + 2 * high, 2);
        std::memcpy(out + 2, digit_pairs + 2 * low, 2);
        return out + 4;
    }
    return write_long_unsigned(out, value);
}

// Eight bytes of text as one word, the first byte lowest, on every platform.
FACEFOLD_ALWAYS_INLINE std::uint64_t load_word(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// The word's eight bytes as text, the lowest first, on every platform.
FACEFOLD_ALWAYS_INLINE void store_word(char* p, std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    std::memcpy(p, &word, sizeof word);
}

// The index of the lowest set bit of a word that is not 0.
FACEFOLD_ALWAYS_INLINE unsigned lowest_set_bit(std::uint64_t word) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(word));
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long index = 0;
    _BitScanForward64(&index, word);
    return static_cast<unsigned>(index);
#else
    unsigned index = 0;
    while ((word & 1) == 0) {
        word >>= 1;
        ++index;
    }
    return index;
#endif
}

// The index of the highest set bit of a word that is not 0.
FACEFOLD_ALWAYS_INLINE unsigned highest_set_bit(std::uint64_t word) {
#if defined(__GNUC__)
    return 63 - static_cast<unsigned>(__builtin_clzll(word));
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long index = 0;
    _BitScanReverse64(&index, word);
    return static_cast<unsigned>(index);
#else
    unsigned index = 63;
    while ((word >> index) == 0) {
        --index;
    }
    return index;
#endif
}

// Rounds a non-negative value below 2^52 to an integer, halfway cases to
// even, as the default rounding mode does: adding 2^52 leaves no fraction.
inline double round_half_even(double a) {
    constexpr double shift = 4503599627370496.0; // 2^52
    return (a + shift) - shift;
}

} // namespace facefold
