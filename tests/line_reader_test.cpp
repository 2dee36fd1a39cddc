/*
 * Checks the line reader against a scripted source that hands out a string in short pieces, with
 * an optional failure at a chosen byte. The source keeps its own position and the reader holds
 * only a pointer to it, so each source must outlive its reader and serves one pass. Most tests
 * read until `at_end` is set, then compare the lines, counts and flags with a table or with
 * literal values. Where a size or a byte order mark matters, the reader is primed before the first
 * line is taken.
 */
#include "convert/line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Hands out the data in pieces of at most `piece` bytes, as a pipe might, and
// fails once `fail_after` bytes have gone out.
struct piecewise_source {
    std::string data;
    std::size_t piece;
    // The default is never reached by `position`, so such a source ends with a read of 0 bytes
    // instead of -1.
    std::size_t fail_after = std::string::npos;
    std::size_t position = 0;
};

facefold::byte_source make_source(piecewise_source& s) {
    return {&s, [](void* context, char* buffer, std::size_t capacity) -> std::ptrdiff_t {
                auto& src = *static_cast<piecewise_source*>(context);
                if (src.position >= src.fail_after) {
                    return -1;
                }
                std::size_t n = std::min({capacity, src.piece, src.data.size() - src.position});
                // Bytes before the failure still go out: with pieces of 4 and `fail_after` 9, the
                // calls return 4, 4, 1 and then -1.
                n = std::min(n, src.fail_after - src.position);
                std::memcpy(buffer, src.data.data() + src.position, n);
                src.position += n;
                return static_cast<std::ptrdiff_t>(n);
            }};
}

struct reading {
    std::vector<std::string> lines;
    std::uint64_t consumed_chars;
    bool data_after_eof_byte;
    bool read_failed;
};

reading read_all(piecewise_source& source, std::size_t block_size) {
    facefold::line_reader reader = facefold::make_line_reader(make_source(source), block_size);
    reading result;
    while (!reader.at_end) {
        // Each line is copied into a string of its own, because the reader reuses its line buffer.
        // `at_end` is set by the read that returns the last line, so empty input still yields one
        // empty line.
        result.lines.emplace_back(facefold::read_line(reader));
    }
    result.consumed_chars = reader.consumed_chars;
    result.data_after_eof_byte = reader.data_after_eof_byte;
    result.read_failed = reader.read_failed;
    return result;
}

struct reader_case {
    std::string input;
    std::vector<std::string> lines;
    std::uint64_t consumed_chars;
    bool data_after_eof_byte;
};

// `consumed_chars` leaves out line ends and the 0x1A but counts NULs and what follows them: the
// last row has 3 before its CR and 3 after, giving 6. The literal with 0x1A before "cd" is split
// because the hex escape would otherwise take in the letters.
const reader_case reader_cases[] = {
    {"", {""}, 0, false},
    {"\n", {"", ""}, 0, false},
    {"a\nbc\n", {"a", "bc", ""}, 3, false},
    {"a\nbc", {"a", "bc"}, 3, false},
    {"a\r\nbc\r\n", {"a", "bc", ""}, 3, false},
    {"a\rb\n", {"a", "b", ""}, 2, false}, // a lone CR ends a line too
    {"a\r\r\n", {"a", "", ""}, 1, false}, // CR, then CR LF
    {"a\r", {"a", ""}, 1, false},
    {"\r\n\r\n", {"", "", ""}, 0, false},
    {"\r\r\r", {"", "", "", ""}, 0, false},
    {"a\rb\rc", {"a", "b", "c"}, 3, false}, // old Mac line ends
    {"a\n\rb", {"a", "", "b"}, 2, false},   // LF CR is two line ends
    {"ab\x1A"
     "cd\nef\n",
     {"ab"},
     2,
     true}, // 0x1A ends the data mid-line
    {"ab\n\x1A", {"ab", ""}, 2, false},
    {"\x1A", {""}, 0, false},
    {"\x1A\x1A", {""}, 0, true},
    {"a\r\x1A\n", {"a", ""}, 1, true}, // the CR ends the line, the 0x1A the data
    {"\xFF\xFF\n\xFF", {"\xFF\xFF", "\xFF"}, 3, false},
    {"a\0b\n"s, {"a", ""}, 3, false}, // the text ends at a NUL; what follows is counted
    {"a\0b\rc\0\0\r\n"s, {"a", "c", ""}, 6, false},
};

TEST(ReadLine, LineEndRulesHoldForEveryBlockAndPieceSize) {
    for (const reader_case& c : reader_cases) {
        // Small blocks part a CR from its LF, so the pair must still count as one line end when
        // the LF comes with a later read.
        for (std::size_t block : {1, 2, 3, 7, 64, 256 * 1024}) {
            for (std::size_t piece : {1, 2, 5, 1 << 30}) {
                piecewise_source source{c.input, piece};
                const reading r = read_all(source, block);
                EXPECT_EQ(r.lines, c.lines) << c.input << " block " << block << " piece " << piece;
                EXPECT_EQ(r.consumed_chars, c.consumed_chars) << c.input;
                EXPECT_EQ(r.data_after_eof_byte, c.data_after_eof_byte) << c.input;
                EXPECT_FALSE(r.read_failed);
            }
        }
    }
}

TEST(ReadLine, LongLinesComeWholeAndTheBufferIsReused) {
    const std::string long_line(5'000'000, 'x');
    piecewise_source source{long_line + "\r\n" + long_line + "\nshort\n", 1 << 30};
    facefold::line_reader reader = facefold::make_line_reader(make_source(source), 4096);
    EXPECT_EQ(facefold::read_line(reader), long_line);
    // Taken once the buffer has grown to hold 5,000,000 characters; the second long line must fit
    // without growing it, and the short ones must not shrink it.
    const std::size_t capacity = reader.line_buffer.capacity();
    EXPECT_EQ(facefold::read_line(reader), long_line);
    EXPECT_EQ(facefold::read_line(reader), "short");
    EXPECT_EQ(facefold::read_line(reader), "");
    EXPECT_TRUE(reader.at_end);
    EXPECT_EQ(reader.line_buffer.capacity(), capacity);
    EXPECT_EQ(reader.consumed_chars, 2 * long_line.size() + 5);
}

TEST(ReadLine, NothingAfterANulIsStored) {
    const std::string rest(5'000'000, 'x');
    piecewise_source source{"ab\0"s + rest + "\ncd\n", 1 << 30};
    facefold::line_reader reader = facefold::make_line_reader(make_source(source), 4096);
    EXPECT_EQ(facefold::read_line(reader), "ab");
    EXPECT_TRUE(reader.line_had_nul);
    // The 5,000,000 characters after the NUL may not enlarge the buffer, though the count below
    // includes them: 3 for "ab" and the NUL, the rest, then 2 for "cd".
    EXPECT_LE(reader.line_buffer.capacity(), 4096u);
    EXPECT_EQ(facefold::read_line(reader), "cd");
    EXPECT_FALSE(reader.line_had_nul);
    EXPECT_EQ(reader.consumed_chars, 3 + rest.size() + 2);
}

// A regular file must deliver the size it had when it was opened.
TEST(ReadLine, ASourceOfKnownSizeThatChangesIsCaught) {
    struct size_case {
        std::string data;
        std::uint64_t expected_size;
        bool changed;
        std::string last_line; // the source ended on; none that a change cut off
    };
    // A line cut off by a change is dropped, not returned in part: "ab\ncd" with an expected size
    // of 10 ends on an empty line, while with 5 it ends on "cd".
    const size_case cases[] = {
        {"a\nb\n", 4, false, ""},    {"a\nb\n", 10, true, ""}, // shrank while it was read
        {"a\nb\n", 2, true, ""},                               // grew
        {"", 3, true, ""},                                     // emptied
        {"a\x1Axyz", 5, false, "a"}, // what follows 0x1A is not read to the end
        {"a\x1Axyz", 3, false, "a"}, {"ab\ncd", 5, false, "cd"},
        {"ab\ncd", 10, true, ""},    {"ab\ncd\0e"s, 10, true, ""},
        {"ab\ncdef\n", 5, true, ""}, // grew in the middle of a line
    };
    for (const size_case& c : cases) {
        for (std::size_t block : {1, 3, 4096}) {
            piecewise_source source{c.data, 2};
            facefold::line_reader reader = facefold::make_line_reader(make_source(source), block);
            // The size is set before priming, since priming already fetches the first block and
            // those bytes count towards it.
            reader.size_known = true;
            reader.expected_size = c.expected_size;
            facefold::prime_reader(reader);
            std::string last;
            while (!reader.at_end) {
                last = facefold::read_line(reader);
            }
            EXPECT_EQ(reader.size_changed, c.changed) << c.data << " " << c.expected_size;
            EXPECT_EQ(last, c.last_line) << c.data << " " << c.expected_size << ", block " << block;
            // The row with "cd", a NUL and "e" meets its NUL before the source proves too short;
            // the dropped line must not leave the flag set.
            EXPECT_FALSE(reader.line_had_nul && c.changed) << c.data;
            EXPECT_LE(reader.consumed_chars, c.expected_size);
        }
    }
}

TEST(ReadLine, PrimingSeesAByteOrderMarkThatComesInPieces) {
    for (const char* bom : {"\xFF\xFE", "\xFE\xFF"}) {
        // One byte per read means the first fetch holds only half the mark, so priming has to read
        // on until two bytes are there or the data ends.
        piecewise_source source{std::string(bom) + "{\0\n\0"s, 1};
        facefold::line_reader reader = facefold::make_line_reader(make_source(source), 64);
        facefold::prime_reader(reader);
        EXPECT_TRUE(facefold::starts_as_utf16(reader));
    }
    // The lone 0xFF ends before a second byte can decide, and the UTF-8 mark must not be taken for
    // UTF-16.
    for (const std::string& other : {"\xFF"s, "\xFF\xFF"s, "{\n"s, ""s, "\xEF\xBB\xBF{"s}) {
        piecewise_source source{other, 1};
        facefold::line_reader reader = facefold::make_line_reader(make_source(source), 64);
        facefold::prime_reader(reader);
        EXPECT_FALSE(facefold::starts_as_utf16(reader)) << other;
    }
}

TEST(ReadLine, ReadFailureEndsTheDataAndIsKept) {
    piecewise_source source{"first\nsecond line\n", 4, 9};
    const reading r = read_all(source, 64);
    // The 9 bytes are "first", its LF and "sec". Unlike a changed size, a failed read still hands
    // over the partial line, so callers must look at `read_failed`.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"first", "sec"}));
    EXPECT_TRUE(r.read_failed);
}

TEST(ReadLine, PrimingFetchesTheFirstBlockOnce) {
    piecewise_source empty{"", 8};
    facefold::line_reader reader = facefold::make_line_reader(make_source(empty), 64);
    facefold::prime_reader(reader);
    EXPECT_EQ(reader.bytes_read, 0u);

    piecewise_source some{"ab\ncd", 3};
    reader = facefold::make_line_reader(make_source(some), 64);
    facefold::prime_reader(reader);
    facefold::prime_reader(reader);
    // The first piece of 3 bytes is enough to judge the mark, so neither the first priming nor the
    // repeated one fetches "cd".
    EXPECT_EQ(reader.bytes_read, 3u);
    EXPECT_FALSE(facefold::starts_as_utf16(reader));
    // The primed bytes are kept for reading: this line comes from them, and the next needs a
    // further fetch.
    EXPECT_EQ(facefold::read_line(reader), "ab");
    EXPECT_EQ(facefold::read_line(reader), "cd");
    EXPECT_TRUE(reader.at_end);
}

} // namespace
