// Byte sources and sinks behind the conversion, so that the same pass runs
// over files, memory, or a source that fails on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace facefold {

// Reads up to `capacity` bytes; returns the count, 0 at the end of the data,
// or a negative value when the read failed.
struct byte_source {
    void* context;
    std::ptrdiff_t (*read)(void* context, char* buffer, std::size_t capacity);
};

class byte_block;

// Writes all `size` bytes; returns false when they could not be written.
// A sink may also take a full block of the output buffer as it stands, its
// first `size` bytes to be written, and give back another of the same size
// in its place (`take`, where not null), which saves copying it.
struct byte_sink {
    void* context;
    bool (*write)(void* context, const char* data, std::size_t size);
    bool (*take)(void* context, byte_block& block, std::size_t size) = nullptr;
};

// Bytes that are written before they are read, so not cleared when they are
// allocated: clearing a large block costs about as much as filling it.
class byte_block {
  public:
    byte_block() = default;
    explicit byte_block(std::size_t size) : bytes_(new char[size]), size_(size) {}
    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    char& operator[](std::size_t i) { return bytes_[i]; }
    char operator[](std::size_t i) const { return bytes_[i]; }

  private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// Blocks of these sizes keep system calls few on large maps. Reading in
// blocks of 256 KiB cost Linux about twice as much time per byte as reading
// in blocks of 64 KiB (measured while the bytes were also converted and
// written), so reads are smaller than writes.
constexpr std::size_t read_block_size = 64 * 1024;
constexpr std::size_t write_block_size = 256 * 1024;

// Collects output into blocks. After the first failed write nothing more is
// written and `failed` stays set.
struct output_buffer {
    byte_sink sink;
    byte_block block;
    std::size_t used = 0;
    bool failed = false;
};

output_buffer make_output_buffer(byte_sink sink, std::size_t block_size = write_block_size);
// Appends the bytes; the common case, room left in the block, stays inline.
void put_flushing(output_buffer& out, const char* data, std::size_t size);
inline void put(output_buffer& out, const char* data, std::size_t size) {
    if (size <= out.block.size() - out.used) {
        std::memcpy(out.block.data() + out.used, data, size);
        out.used += size;
    } else {
        put_flushing(out, data, size);
    }
}
inline void put(output_buffer& out, std::string_view text) {
    put(out, text.data(), text.size());
}
// Room for `size` bytes at the end of the block, flushing it first where
// needed, so that text can be written in place; null when `size` is more
// than a block or the flush failed. `commit` takes what was written.
char* room_flushing(output_buffer& out, std::size_t size);
inline char* room(output_buffer& out, std::size_t size) {
    return size <= out.block.size() - out.used ? out.block.data() + out.used
                                               : room_flushing(out, size);
}
inline void commit(output_buffer& out, const char* end) {
    out.used = static_cast<std::size_t>(end - out.block.data());
}
// Hands everything collected to the sink; false once anything failed.
bool flush(output_buffer& out);

// Sources and sinks over memory, for callers that convert without files.
struct memory_source {
    std::string_view data;
    std::size_t position = 0;
};
byte_source make_source(memory_source& memory);
byte_sink make_sink(std::string& destination);

// Sources and sinks over open files. A failed read or write leaves the
// C library's error code in `error`, for the message that tells why.
struct file_channel {
    std::FILE* file = nullptr;
    int error = 0;
    // A read that failed after it had delivered bytes: those are given, the
    // failure is told by the next read.
    int deferred_error = 0;
    // A large map written to a file goes on to the disk while the rest is
    // converted; else the system writes it all when the file is closed or
    // renamed, and the program waits for that.
    bool write_out_early = false;
    std::uint64_t written = 0;
    std::uint64_t written_out = 0;
};
byte_source make_source(file_channel& channel);
byte_sink make_sink(file_channel& channel);

} // namespace facefold
