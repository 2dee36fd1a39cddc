/*
 * Gathers output in a block before it reaches a sink, and adapts memory and C files to the source
 * and sink interfaces. A failed write sets a lasting flag in the buffer, after which the sink is
 * left alone and further data is dropped. Sources and sinks hold a bare pointer to their string,
 * memory or channel, which must outlive them. Sources return the byte count, 0 at the end and -1
 * on an error, whose code the channel keeps.
 */
#include "convert/streams.hpp"

#include "platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace facefold {
namespace {

// Often enough that little is left to write at the end, seldom enough that
// the requests cost nothing measurable.
constexpr std::uint64_t write_out_interval = 8u << 20;

} // namespace

output_buffer make_output_buffer(byte_sink sink, std::size_t block_size) {
    output_buffer out;
    out.sink = sink;
    out.block = byte_block(block_size);
    return out;
}

void put_flushing(output_buffer& out, const char* data, std::size_t size) {
    if (!flush(out)) {
        return;
    }
    if (size >= out.block.size()) {
        // Longer than a block: one write, no copy.
        out.failed = !out.sink.write(out.sink.context, data, size);
        return;
    }
    std::memcpy(out.block.data(), data, size);
    out.used = size;
}

// Null means a failed sink or a request larger than the block; the latter does not set the failed
// flag. The room handed out is not yet counted: used stays 0 until whoever fills it raises it.
char* room_flushing(output_buffer& out, std::size_t size) {
    if (size > out.block.size() || !flush(out)) {
        return nullptr;
    }
    return out.block.data();
}

bool flush(output_buffer& out) {
    if (!out.failed && out.used != 0) {
        out.failed = out.sink.take != nullptr
                         ? !out.sink.take(out.sink.context, out.block, out.used)
                         : !out.sink.write(out.sink.context, out.block.data(), out.used);
    }
    // Reset on failure too: the unsent bytes are given up, not tried again.
    out.used = 0;
    return !out.failed;
}

byte_source make_source(memory_source& memory) {
    return {&memory, [](void* context, char* buffer, std::size_t capacity) -> std::ptrdiff_t {
                auto& m = *static_cast<memory_source*>(context);
                // The position must not pass the data's size, or the subtraction would wrap. Ten
                // bytes read with a capacity of 4 come as 4, 4, 2, then 0.
                const std::size_t n = std::min(capacity, m.data.size() - m.position);
                if (n != 0) {
                    std::memcpy(buffer, m.data.data() + m.position, n);
                    m.position += n;
                }
                return static_cast<std::ptrdiff_t>(n);
            }};
}

byte_sink make_sink(std::string& destination) {
    return {&destination, [](void* context, const char* data, std::size_t size) {
                static_cast<std::string*>(context)->append(data, size);
                return true;
            }};
}

byte_source make_source(file_channel& channel) {
    return {&channel, [](void* context, char* buffer, std::size_t capacity) -> std::ptrdiff_t {
                auto& c = *static_cast<file_channel*>(context);
                // Stays set, so every later read fails as well.
                if (c.deferred_error != 0) {
                    c.error = c.deferred_error;
                    return -1;
                }
                for (;;) {
                    // Cleared so that an older error code is not taken for this read's.
                    errno = 0;
                    const std::size_t n = std::fread(buffer, 1, capacity, c.file);
                    if (!std::ferror(c.file)) {
                        return static_cast<std::ptrdiff_t>(n);
                    }
                    // A signal whose handler returns (a program's timer)
                    // interrupts the read of a pipe: it goes on. The error
                    // is cleared, so that it tells only of the next read.
                    const int error = errno;
                    std::clearerr(c.file);
                    // Bytes that arrived before the error are delivered first, and the error waits
                    // for the next call. EIO replaces a zero code, since zero here means no error
                    // is waiting.
                    if (n != 0) {
                        if (error != EINTR) {
                            c.deferred_error = error != 0 ? error : EIO;
                        }
                        return static_cast<std::ptrdiff_t>(n);
                    }
                    if (error != EINTR) {
                        c.error = error;
                        return -1;
                    }
                }
            }};
}

byte_sink make_sink(file_channel& channel) {
    return {&channel, [](void* context, const char* data, std::size_t size) {
                auto& c = *static_cast<file_channel*>(context);
                // If 60 of 100 bytes go out before an interruption, the next round sends the 40
                // from data + 60.
                for (std::size_t done = 0; done != size;) {
                    done += write_without_pipe_signal(c.file, data + done, size - done);
                    if (done != size) {
                        const int error = errno;
                        std::clearerr(c.file);
                        if (error != EINTR) { // interrupted: the rest goes on
                            c.error = error;
                            return false;
                        }
                    }
                }
                c.written += size;
                // Counted from the last request: with writes of 3 MiB from zero, the third reaches
                // 9 MiB, passes the interval of 8, and all 9 are requested at once.
                if (c.write_out_early && c.written - c.written_out >= write_out_interval) {
                    start_writing_out(c.file, c.written_out, c.written - c.written_out);
                    c.written_out = c.written;
                }
                return true;
            }};
}

} // namespace facefold
