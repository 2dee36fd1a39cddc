#include "convert/background_io.hpp"
#include "convert/line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Hands out the data in pieces of at most `piece` bytes and fails once
// `fail_after` bytes have gone out, recording the failure as a file's
// channel would.
struct chunked_source {
    std::string data;
    std::size_t piece;
    std::size_t fail_after = std::string::npos;
    std::size_t position = 0;
    int error = 0;
};

facefold::byte_source make_source(chunked_source& s) {
    return {&s, [](void* context, char* buffer, std::size_t capacity) -> std::ptrdiff_t {
                auto& src = *static_cast<chunked_source*>(context);
                if (src.position >= src.fail_after) {
                    src.error = 5;
                    return -1;
                }
                std::size_t n = std::min({capacity, src.piece, src.data.size() - src.position,
                                          src.fail_after - src.position});
                std::memcpy(buffer, src.data.data() + src.position, n);
                src.position += n;
                return static_cast<std::ptrdiff_t>(n);
            }};
}

struct reading {
    std::vector<std::string> lines;
    std::uint64_t consumed_chars = 0;
    std::uint64_t bytes_read = 0;
    bool read_failed = false;
    bool data_after_eof_byte = false;
    bool operator==(const reading& o) const {
        return lines == o.lines && consumed_chars == o.consumed_chars &&
               bytes_read == o.bytes_read && read_failed == o.read_failed &&
               data_after_eof_byte == o.data_after_eof_byte;
    }
};

// Reads every line as the pass does: in the block where it can, else whole.
reading read_all(facefold::byte_source source, std::size_t block_size) {
    facefold::line_reader reader = facefold::make_line_reader(source, block_size);
    facefold::prime_reader(reader);
    reading r;
    while (!reader.at_end) {
        const char* line = facefold::line_in_block(reader);
        const char* end = line == nullptr ? nullptr : std::strpbrk(line, "\r\n");
        if (end != nullptr) {
            r.lines.emplace_back(line, static_cast<std::size_t>(end - line));
            facefold::take_line(reader, end);
        } else {
            r.lines.emplace_back(facefold::read_line(reader));
        }
    }
    r.consumed_chars = reader.consumed_chars;
    r.bytes_read = reader.bytes_read;
    r.read_failed = reader.read_failed;
    r.data_after_eof_byte = reader.data_after_eof_byte;
    return r;
}

std::string mixed_text(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    const char alphabet[] = "( 0 1 -64 ) NAME [ ]\n\r\n\0";
    std::string text;
    while (text.size() < size) {
        text += alphabet[rng() % (sizeof alphabet - 1)];
    }
    return text;
}

// Read a block ahead, a source gives the lines, counts and failures that it
// gives read directly, whatever the block and the pieces it comes in.
TEST(ReadAhead, GivesWhatTheSourceGivesDirectly) {
    for (const std::string& text :
         {mixed_text(100'000, 1), mixed_text(5'000, 2) + "\x1A" + "after", std::string()}) {
        for (std::size_t block : {1, 7, 4096, 256 * 1024}) {
            if (block < 4096 && text.size() > 10'000) {
                continue; // a block for every few bytes: slow, and no more to learn
            }
            for (std::size_t piece : {std::size_t{3}, std::size_t{1} << 30}) {
                for (std::size_t fail_after : {std::string::npos, std::size_t{4000}}) {
                    chunked_source direct{text, piece, fail_after};
                    const reading expected = read_all(make_source(direct), block);
                    chunked_source behind{text, piece, fail_after};
                    facefold::read_ahead ahead(make_source(behind),
                                               facefold::reader_capacity(block),
                                               facefold::reader_block_bytes(block));
                    ASSERT_TRUE(ahead.start());
                    const reading got = read_all(ahead.source(), block);
                    ahead.stop();
                    EXPECT_TRUE(got == expected) << "block " << block << " piece " << piece
                                                 << " failing after " << fail_after;
                    EXPECT_EQ(behind.error, direct.error);
                }
            }
        }
    }
}

// A reader that stops early (a failed pass) leaves the thread waiting for a
// block to fill; stopping must end it, at any point.
TEST(ReadAhead, StopsWhereverTheReaderLeftOff) {
    for (int lines_read = 0; lines_read < 4; ++lines_read) {
        chunked_source source{mixed_text(50'000, 3), 100};
        facefold::read_ahead ahead(make_source(source), facefold::reader_capacity(64),
                                   facefold::reader_block_bytes(64));
        ASSERT_TRUE(ahead.start());
        facefold::line_reader reader = facefold::make_line_reader(ahead.source(), 64);
        for (int i = 0; i < lines_read; ++i) {
            facefold::read_line(reader);
        }
        ahead.stop();
        EXPECT_LT(source.position, source.data.size());
    }
}

// Takes what it is given, and fails once `fail_after` bytes have come.
struct recording_sink {
    std::string written;
    std::size_t fail_after = std::string::npos;
    int writes_after_failing = 0;
    bool failed = false;
};

facefold::byte_sink make_sink(recording_sink& s) {
    return {&s, [](void* context, const char* data, std::size_t size) {
                auto& sink = *static_cast<recording_sink*>(context);
                if (sink.failed) {
                    ++sink.writes_after_failing;
                    return false;
                }
                if (sink.written.size() + size > sink.fail_after) {
                    sink.failed = true;
                    return false;
                }
                sink.written.append(data, size);
                return true;
            }};
}

// Blocks handed over and data longer than a block written in between come
// out in the order they were put, and a failure stops all writing.
TEST(WriteBehind, WritesInOrderAndStopsAtAFailure) {
    std::string expected;
    std::mt19937 rng(4);
    std::vector<std::string> pieces;
    for (int i = 0; i < 2000; ++i) {
        // Now and then longer than the block: written past the blocks.
        pieces.push_back(mixed_text(i % 97 == 0 ? 3000 : rng() % 200, static_cast<unsigned>(i)));
        expected += pieces.back();
    }
    for (std::size_t fail_after : {std::string::npos, std::size_t{50'000}}) {
        recording_sink target{std::string(), fail_after};
        facefold::write_behind behind(make_sink(target), 1024);
        ASSERT_TRUE(behind.start());
        facefold::output_buffer out = facefold::make_output_buffer(behind.sink(), 1024);
        for (const std::string& piece : pieces) {
            facefold::put(out, piece);
        }
        const bool flushed = facefold::flush(out);
        const bool finished = behind.finish();
        behind.stop();
        if (fail_after == std::string::npos) {
            EXPECT_TRUE(flushed && finished);
            EXPECT_TRUE(target.written == expected);
        } else {
            EXPECT_FALSE(flushed && finished);
            EXPECT_TRUE(out.failed);
            EXPECT_EQ(target.written, expected.substr(0, target.written.size()));
            EXPECT_LE(target.written.size(), fail_after);
            EXPECT_EQ(target.writes_after_failing, 0);
        }
    }
}

} // namespace
