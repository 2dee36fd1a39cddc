// Numbers read before, found again by their text: a map uses a few thousand
// coordinates (its grid) and a few hundred shifts, rotations and scales over
// and over, so most are found by one word instead of being read digit by
// digit.
#pragma once

#include "convert/digits.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace facefold {

// The top bit of each byte of `word` at or below the blank (below 0x80);
// the lowest one is exact. Every number and name ends at such a byte.
FACEFOLD_ALWAYS_INLINE std::uint64_t at_or_below_blank(std::uint64_t word) {
    return (word - 0x2121212121212121u) & ~word & 0x8080808080808080u;
}

// A text of up to seven bytes and the byte at or below the blank that ends
// it, as one word (the first byte lowest): the key of the text in a memo.
struct text_key {
    std::uint64_t word = ~std::uint64_t{0}; // none: a key holds a byte at or below the blank
    unsigned length = 0;                    // of the text, without the byte that ends it

    // The key of the text at `p`, whose eight bytes can be read; false
    // where the text is longer than seven bytes.
    FACEFOLD_ALWAYS_INLINE bool read(const char* p) {
        const std::uint64_t all = load_word(p);
        const std::uint64_t low = at_or_below_blank(all);
        if (low == 0) {
            return false;
        }
        word = all & (low ^ (low - 1));
        length = lowest_set_bit(low) >> 3;
        return true;
    }
    // The same, and for a text of eight bytes followed by a blank, which the
    // key does not hold: such a key is the text's word, which no shorter
    // text's is (their eighth byte is the one at or below the blank that
    // ends them), nor none.
    FACEFOLD_ALWAYS_INLINE bool read_up_to_eight(const char* p) {
        const std::uint64_t all = load_word(p);
        const std::uint64_t low = at_or_below_blank(all);
        if (low == 0) {
            if (p[8] != ' ' || all == ~std::uint64_t{0}) {
                return false;
            }
            word = all;
            length = 8;
            return true;
        }
        word = all & (low ^ (low - 1));
        length = lowest_set_bit(low) >> 3;
        return true;
    }
};

// The same for a text of up to fifteen bytes, as two words: the noise that
// editors write into axes ("-2.22045e-16") is that long.
struct long_text_key {
    std::uint64_t word = ~std::uint64_t{0};
    std::uint64_t second = 0;
    unsigned length = 0;

    FACEFOLD_ALWAYS_INLINE bool read(const char* p) {
        const std::uint64_t first = load_word(p);
        const std::uint64_t low = at_or_below_blank(first);
        if (low != 0) {
            word = first & (low ^ (low - 1));
            second = 0;
            length = lowest_set_bit(low) >> 3;
            return true;
        }
        const std::uint64_t next = load_word(p + 8);
        const std::uint64_t next_low = at_or_below_blank(next);
        if (next_low == 0) {
            return false;
        }
        word = first;
        second = next & (next_low ^ (next_low - 1));
        length = 8 + (lowest_set_bit(next_low) >> 3);
        return true;
    }
};

// And for a text of up to 23 bytes, as three words: the digits that some
// editors write of a double in an axis ("-0.18181818181818188").
struct longer_text_key {
    std::uint64_t word = ~std::uint64_t{0};
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    unsigned length = 0;

    FACEFOLD_ALWAYS_INLINE bool read(const char* p) {
        long_text_key shorter;
        if (shorter.read(p)) {
            word = shorter.word;
            second = shorter.second;
            third = 0;
            length = shorter.length;
            return true;
        }
        return read_beyond_fifteen(p);
    }
    // The same for a text known to be longer than 15 bytes.
    FACEFOLD_ALWAYS_INLINE bool read_beyond_fifteen(const char* p) {
        const std::uint64_t last = load_word(p + 16);
        const std::uint64_t low = at_or_below_blank(last);
        if (low == 0) {
            return false;
        }
        word = load_word(p);
        second = load_word(p + 8);
        third = last & (low ^ (low - 1));
        length = 16 + (lowest_set_bit(low) >> 3);
        return true;
    }
};

// What a memo keeps of a key: its words.
struct kept_long_key {
    std::uint64_t word;
    std::uint64_t second;
};
FACEFOLD_ALWAYS_INLINE std::uint64_t kept(const text_key& key) {
    return key.word;
}
FACEFOLD_ALWAYS_INLINE kept_long_key kept(const long_text_key& key) {
    return {key.word, key.second};
}
struct kept_longer_key {
    std::uint64_t word;
    std::uint64_t second;
    std::uint64_t third;
};
FACEFOLD_ALWAYS_INLINE kept_longer_key kept(const longer_text_key& key) {
    return {key.word, key.second, key.third};
}
FACEFOLD_ALWAYS_INLINE bool same_key(std::uint64_t kept_word, const text_key& key) {
    return kept_word == key.word;
}
FACEFOLD_ALWAYS_INLINE bool same_key(const kept_long_key& k, const long_text_key& key) {
    return k.word == key.word && k.second == key.second;
}
FACEFOLD_ALWAYS_INLINE bool same_key(const kept_longer_key& k, const longer_text_key& key) {
    return k.word == key.word && k.second == key.second && k.third == key.third;
}
FACEFOLD_ALWAYS_INLINE std::uint64_t key_hash(const text_key& key) {
    return key.word;
}
FACEFOLD_ALWAYS_INLINE std::uint64_t key_hash(const long_text_key& key) {
    return key.word ^ (key.second * 0x9E3779B97F4A7C15u);
}
FACEFOLD_ALWAYS_INLINE std::uint64_t key_hash(const longer_text_key& key) {
    return key.word ^ ((key.second ^ key.third * 0xC2B2AE3D27D4EB4Fu) * 0x9E3779B97F4A7C15u);
}

// The bits of a double as a key, for the texts written of values. No value
// written has the bits of none (a NaN).
struct value_key {
    std::uint64_t word = ~std::uint64_t{0};

    value_key() = default;
    explicit value_key(double value) { std::memcpy(&word, &value, sizeof word); }
};
FACEFOLD_ALWAYS_INLINE std::uint64_t kept(const value_key& key) {
    return key.word;
}
FACEFOLD_ALWAYS_INLINE bool same_key(std::uint64_t kept_word, const value_key& key) {
    return kept_word == key.word;
}
// The top bits of a double vary most (short values leave the rest zero),
// and a product carries them only upwards: fold them down first.
FACEFOLD_ALWAYS_INLINE std::uint64_t key_hash(const value_key& key) {
    return key.word ^ (key.word >> 32);
}

// Values kept by the key of their text, one per slot of a table of
// 2^slot_bits; a key that meets another's slot replaces it. Only texts that
// the reader took whole are kept, so a key found gives what reading gives.
template <typename Value, typename Key = text_key> class text_memo {
  public:
    static constexpr int most_slot_bits = 16;
    // A table of 2^slot_bits slots, at most 2^most_slot_bits.
    explicit text_memo(int slot_bits)
        : slot_mask_((std::size_t{1} << slot_bits) - 1), entries_(slot_mask_ + 1) {}

    FACEFOLD_ALWAYS_INLINE const Value* find(const Key& key) const {
        const entry& e = entries_[slot(key)];
        return same_key(e.key, key) ? &e.value : nullptr;
    }
    FACEFOLD_ALWAYS_INLINE void keep(const Key& key, const Value& value) {
        entries_[slot(key)] = {kept(key), value};
    }

  private:
    struct entry {
        decltype(kept(Key())) key{kept(Key())};
        Value value{};
    };
    // One multiply spreads the key; its top bits choose the slot.
    FACEFOLD_ALWAYS_INLINE std::size_t slot(const Key& key) const {
        return static_cast<std::size_t>((key_hash(key) * 0x9E3779B97F4A7C15u) >>
                                        (64 - most_slot_bits)) &
               slot_mask_;
    }

    std::size_t slot_mask_;
    std::vector<entry> entries_;
};

// How a reader took a text not found in a memo: where the text ends (null
// where it took none) and whether what it gave is to be kept for the text.
struct memo_reading {
    const char* end = nullptr;
    bool keep = false;
};

// Reads the text at `p`, whose key can be read, through `memo`: the entry
// kept for it, else the one `reader.read_new(p, key, entry)` reads, kept
// where that says (`key` is null for a text too long for one, which is never
// kept). `reader.take(p, end, entry, kept)` puts the entry where it goes and
// returns where the reading ends; `kept` is true for every entry found. A
// found entry is taken as it stands in the memo, on a path of its own, so
// that a text found costs the lookup and the taking alone.
template <typename Value, typename Key, typename Reader>
FACEFOLD_ALWAYS_INLINE const char* read_remembered(const char* p, text_memo<Value, Key>& memo,
                                                   const Reader& reader) {
    Key key;
    const bool keyed = key.read(p);
    if (keyed) {
        if (const Value* known = memo.find(key)) {
            return reader.take(p, p + key.length, *known, true);
        }
    }
    Value entry{};
    const memo_reading reading = reader.read_new(p, keyed ? &key : nullptr, entry);
    if (reading.end == nullptr) {
        return nullptr;
    }
    if (keyed && reading.keep) {
        memo.keep(key, entry);
    }
    return reader.take(p, reading.end, entry, reading.keep);
}

} // namespace facefold
