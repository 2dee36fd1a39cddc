#include "convert/line_reader.hpp"

#include "convert/digits.hpp"

#include <cstring>

namespace facefold {
namespace {

// The block holds more bytes than are read into it: the NUL after the data
// and the padding after it.
std::size_t capacity(const line_reader& r) {
    return r.block.size() - 1 - block_padding;
}

// Reads more bytes into the block: after what it holds when `append`, else
// from its start. A 0x1A among them is found by the readers of the lines,
// which look at every byte anyway (cut_at_eof_byte, end_data_at). After a
// 0x1A nothing more is delivered, but one more read tells whether anything
// stood behind it, for the warning.
bool fill(line_reader& r, bool append) {
    if (r.source_drained || r.read_failed) {
        return false;
    }
    if (r.eof_byte_seen) {
        if (!r.data_after_eof_byte) {
            r.data_after_eof_byte =
                r.source.read(r.source.context, r.block.data(), capacity(r)) > 0;
        }
        r.source_drained = true;
        return false;
    }
    const std::size_t start = append ? r.data_end : 0;
    const std::size_t room = capacity(r) - start;
    const std::ptrdiff_t n = r.source.read(r.source.context, r.block.data() + start, room);
    // More than there was room for is no count a source can give: a source
    // that says so is broken, and nothing after it can be trusted.
    if (n > 0 && static_cast<std::size_t>(n) > room) {
        r.read_failed = true;
        r.source_drained = true;
        return false;
    }
    if (n <= 0) {
        r.read_failed = n < 0;
        r.source_drained = true;
        r.size_changed = n == 0 && r.size_known && r.bytes_read != r.expected_size;
        return false;
    }
    const auto size = static_cast<std::size_t>(n);
    r.bytes_read += size;
    if (r.size_known && r.bytes_read > r.expected_size) {
        // The file grew: what it holds now is not the map that was opened.
        r.size_changed = true;
        r.source_drained = true;
        return false;
    }
    if (!append) {
        r.position = 0;
    }
    r.data_end = start + size;
    // The NUL after the data, and padding that may be read but is never data.
    std::memset(r.block.data() + r.data_end, 0, 1 + block_padding);
    return true;
}

// The data ends at `at`, a 0x1A in the block: what follows it is no data,
// and the NUL after the data takes its place.
void end_data_at(line_reader& r, std::size_t at) {
    r.eof_byte_seen = true;
    r.data_after_eof_byte = at + 1 < r.data_end;
    r.data_end = at;
    std::memset(r.block.data() + at, 0, 1 + block_padding);
}

// Ends the data at the first 0x1A among the `size` bytes from `from`, if
// there is one; true when there is.
bool cut_at_eof_byte(line_reader& r, std::size_t from, std::size_t size) {
    const void* const stop = std::memchr(r.block.data() + from, eof_byte, size);
    if (stop == nullptr) {
        return false;
    }
    end_data_at(r, static_cast<std::size_t>(static_cast<const char*>(stop) - r.block.data()));
    return true;
}

} // namespace

line_reader make_line_reader(byte_source source, std::size_t block_size) {
    line_reader r;
    r.source = source;
    r.block = byte_block((block_size < 2 ? 2 : block_size) + 1 + block_padding);
    return r;
}

namespace {

// Where the first line of the block ends: at its first line end, or at the
// end of what the block holds.
std::size_t first_line_length(const line_reader& r) {
    std::size_t n = 0;
    while (n < r.data_end && r.block[n] != '\n' && r.block[n] != '\r') {
        ++n;
    }
    return n;
}

} // namespace

void prime_reader(line_reader& r) {
    if (r.bytes_read != 0 || r.source_drained) {
        return;
    }
    r.position = r.data_end = 0;
    bool line_ended = false;
    while (!r.eof_byte_seen && r.data_end < capacity(r) && (r.data_end < 2 || !line_ended)) {
        const std::size_t scanned = r.data_end;
        if (!fill(r, true)) {
            break;
        }
        // The start of the data is tested as the data: up to a 0x1A.
        cut_at_eof_byte(r, scanned, r.data_end - scanned);
        line_ended = line_ended ||
                     std::memchr(r.block.data() + scanned, '\n', r.data_end - scanned) ||
                     std::memchr(r.block.data() + scanned, '\r', r.data_end - scanned);
    }
}

bool first_line_has_nul(const line_reader& r) {
    return std::memchr(r.block.data(), '\0', first_line_length(r)) != nullptr;
}

bool starts_as_utf16(const line_reader& r) {
    if (r.bytes_read < 2) {
        return false;
    }
    const auto a = static_cast<unsigned char>(r.block[0]);
    const auto b = static_cast<unsigned char>(r.block[1]);
    return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF);
}

const char* line_in_block(line_reader& r) {
    if (r.skip_lf && r.position != r.data_end) {
        r.skip_lf = false;
        r.position += r.block[r.position] == '\n';
    }
    if (r.skip_lf || r.position == r.data_end) {
        return nullptr;
    }
    return r.block.data() + r.position;
}

void take_line(line_reader& r, const char* line_end) {
    const char* const begin = r.block.data() + r.position;
    r.consumed_chars += static_cast<std::uint64_t>(line_end - begin);
    r.line_had_nul = false;
    r.position = static_cast<std::size_t>(line_end + 1 - r.block.data());
    if (*line_end == '\r') {
        if (r.position == r.data_end) {
            r.skip_lf = true; // an LF at the start of the next block goes with it
        } else {
            r.position += r.block[r.position] == '\n';
        }
    }
}

std::string_view read_line(line_reader& r) {
    r.line_buffer.clear();
    r.line_had_nul = false;
    bool spanned = false; // the line began in an earlier block
    std::uint64_t characters = 0;
    for (;;) {
        if (r.position == r.data_end && !fill(r, false)) {
            r.at_end = true;
            if (r.size_changed) {
                // The source is no longer the map opened: what it ended
                // with is cut off, and no line of it.
                r.line_buffer.clear();
                r.line_had_nul = false;
            }
            break;
        }
        const char* begin = r.block.data() + r.position;
        const std::size_t available = r.data_end - r.position;
        if (r.skip_lf) {
            r.skip_lf = false;
            if (*begin == '\n') {
                ++r.position;
                continue;
            }
        }
        const void* lf = std::memchr(begin, '\n', available);
        const std::size_t before_lf =
            lf == nullptr ? available
                          : static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
        const void* cr = std::memchr(begin, '\r', before_lf);
        const bool ended = cr != nullptr || lf != nullptr;
        const std::size_t length =
            cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin)
                          : before_lf;
        if (cut_at_eof_byte(r, r.position, length)) {
            continue; // the data ends on this line, where the 0x1A stood
        }
        std::size_t kept = length;
        if (!r.line_had_nul) {
            if (const void* nul = std::memchr(begin, '\0', length)) {
                kept = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
                r.line_had_nul = true;
            }
        } else {
            kept = 0; // nothing after a NUL is stored
        }
        characters += length;
        if (!ended) {
            r.line_buffer.append(begin, kept);
            r.position = r.data_end;
            spanned = true;
            continue;
        }
        r.position += length + 1;
        r.skip_lf = cr != nullptr;
        if (!spanned) {
            r.consumed_chars += characters;
            return std::string_view(begin, kept);
        }
        r.line_buffer.append(begin, kept);
        break;
    }
    r.consumed_chars += characters;
    return r.line_buffer;
}

namespace {

// The LF or CR that ends a line of at most 64 bytes from `p`, without a NUL
// or a 0x1A; null for any other line, which read_line then takes. Reads
// eight bytes at a time, up to seven past the line's end (the block allows
// for that).
const char* end_of_short_line(const char* p) {
    for (int n = 0; n < 8; ++n, p += 8) {
        const std::uint64_t word = load_word(p);
        // The bytes below 0x1B, among them NUL, LF, CR and 0x1A: the lowest
        // one exactly, the others perhaps not, so each is looked at.
        std::uint64_t low = (word - 0x1B1B1B1B1B1B1B1Bu) & ~word & 0x8080808080808080u;
        for (; low != 0; low &= low - 1) {
            const char* const c = p + (lowest_set_bit(low) >> 3);
            if (*c == '\n' || *c == '\r') {
                return c;
            }
            if (*c == '\0' || *c == eof_byte) {
                return nullptr;
            }
        }
    }
    return nullptr;
}

} // namespace

std::string_view read_line_from(line_reader& reader, const char* in_block) {
    if (const char* const end = in_block != nullptr ? end_of_short_line(in_block) : nullptr) {
        take_line(reader, end);
        return std::string_view(in_block, static_cast<std::size_t>(end - in_block));
    }
    return read_line(reader);
}

} // namespace facefold
