// Reading a map's lines from a byte source: LF, CR LF and a lone CR each
// end a line, the first byte 0x1A ends the data, and a NUL byte ends a
// line's text.
#pragma once

#include "convert/streams.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace facefold {

// Memory grows only with the longest stored line: a line that lies within
// one block is returned in place, and nothing after a NUL is stored.
struct line_reader {
    byte_source source;
    byte_block block;
    std::size_t position = 0;
    std::size_t data_end = 0;         // end of the bytes read into `block`, where a NUL follows
    std::string line_buffer;          // a line that spans blocks
    std::uint64_t consumed_chars = 0; // characters of lines, line ends excluded
    std::uint64_t bytes_read = 0;     // raw bytes the source delivered
    // A source whose size is known must deliver exactly that many bytes.
    bool size_known = false;
    std::uint64_t expected_size = 0;
    bool at_end = false;         // the end of the data has been met
    bool source_drained = false; // the source said it has no more bytes
    bool read_failed = false;
    bool size_changed = false; // more or fewer bytes than `expected_size` arrived
    bool eof_byte_seen = false;
    bool data_after_eof_byte = false;
    bool skip_lf = false;      // the last line ended with a CR; an LF right after it goes with it
    bool line_had_nul = false; // the line returned last was cut at a NUL byte
};

line_reader make_line_reader(byte_source source, std::size_t block_size = read_block_size);

// The next line, without its line end and cut at its first NUL, valid until
// the next call. A call that finds nothing before the end of the data
// returns "" and sets `at_end`; a line ended by a line end never sets it.
// Where the source changed its size, the line it ended on is "".
std::string_view read_line(line_reader& reader);

// The byte that ends the data where it first stands.
constexpr char eof_byte = 0x1A;

// Bytes that can be read after the NUL that follows the data in the block,
// so that a reader may load whole words anywhere up to a line's end.
constexpr std::size_t block_padding = 16;

// Where the next line starts, when it starts in the block: its bytes run up
// to a line end or NUL (the one after the data, at the latest), so that it
// can be read where it stands, and `block_padding` bytes more can be read
// after that; null when the next line must come from read_line. A caller that finds a line end in
// the block takes the line with take_line, else calls read_line, which gives the same line.
// A 0x1A may still stand in the block: a caller that meets one before the
// line end leaves the line to read_line, which ends the data there.
const char* line_in_block(line_reader& reader);

// Takes the line from line_in_block up to `line_end`, the LF or CR that
// ends it, as read_line would have returned it.
void take_line(line_reader& reader, const char* line_end);

// The next line from where line_in_block found it (`in_block`, null when
// it found none): a line of at most 64 bytes without a NUL or a 0x1A is
// taken where it stands, its end found eight bytes at a time; any other as
// read_line gives it.
std::string_view read_line_from(line_reader& reader, const char* in_block);

// Fills the first block up to the end of the first line, or as far as the
// block holds, where the source has the bytes, so that the start of the
// data can be tested before the pass starts.
void prime_reader(line_reader& reader);

// The first line holds a NUL byte, as no map does, and as a file zeroed by
// a crash or UTF-16 text without a byte-order mark do (call after priming).
bool first_line_has_nul(const line_reader& reader);

// The data starts with a UTF-16 byte-order mark (call after priming).
bool starts_as_utf16(const line_reader& reader);

} // namespace facefold
