// The destination's writer thread: blocks arrive whole and in order, and a
// failed write stops all that follow and is told.
#include "convert/background_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A sink that keeps what it is given and fails from the `fail_at`th write
// on (counted from 0), which it does not keep.
struct recording_sink {
    std::string written;
    int writes = 0;
    int fail_at = -1;

    facefold::byte_sink sink() {
        return {this, [](void* context, const char* data, std::size_t size) {
                    auto& r = *static_cast<recording_sink*>(context);
                    if (r.writes++ == r.fail_at) {
                        r.fail_at = r.writes; // and every one after it
                        return false;
                    }
                    r.written.append(data, size);
                    return true;
                }};
    }
};

// The pass's own way of writing: an output buffer of small blocks, so that
// many blocks go through the thread, some of them long lines written whole.
std::string write_through(facefold::background_writer& writer, bool& ok) {
    facefold::output_buffer out = facefold::make_output_buffer(writer.sink(), 64);
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line =
            std::to_string(i) + (i % 97 == 0 ? std::string(300, 'x') : std::string(i % 13, 'y'));
        facefold::put(out, line);
        expected += line;
    }
    ok = facefold::flush(out);
    return expected;
}

TEST(BackgroundWriter, WritesEveryBlockInOrder) {
    recording_sink target;
    facefold::background_writer writer(target.sink());
    bool ok = false;
    const std::string expected = write_through(writer, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(writer.finish_writing());
    EXPECT_EQ(target.written, expected);
    EXPECT_TRUE(writer.finish_writing()); // once finished, stays so
}

TEST(BackgroundWriter, AFailedWriteStopsTheRestAndIsTold) {
    for (const int fail_at : {0, 1, 5, 40}) {
        recording_sink target;
        target.fail_at = fail_at;
        facefold::background_writer writer(target.sink());
        bool ok = true;
        const std::string expected = write_through(writer, ok);
        EXPECT_FALSE(writer.finish_writing()) << "failing at write " << fail_at;
        // Told by the next write or by the finish: the failed block is the
        // last one handed over, and what came before it is all there.
        EXPECT_FALSE(ok) << "failing at write " << fail_at;
        EXPECT_EQ(target.writes, fail_at + 1) << "failing at write " << fail_at;
        EXPECT_EQ(target.written, expected.substr(0, target.written.size()));
        EXPECT_LT(target.written.size(), expected.size());
    }
}

} // namespace
