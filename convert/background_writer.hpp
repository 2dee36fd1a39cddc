// A sink whose writes go on in a thread of their own while the pass
// converts the next block: copying a block into the system's cache and
// finding room for it on the disk cost about a quarter of the pass's time
// on a large map.
#pragma once

#include "convert/streams.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace facefold {

// Hands each block to `target` in order from a thread of its own, one block
// at a time; without a thread, writes through `target` at once. A failed
// write is told by the next write and by finish_writing; nothing is written
// after it.
class background_writer {
  public:
    explicit background_writer(byte_sink target);
    ~background_writer();
    background_writer(const background_writer&) = delete;
    background_writer& operator=(const background_writer&) = delete;

    // What the pass writes into.
    byte_sink sink();
    // Waits until every block handed over is written and ends the thread:
    // after it, the target's own state may be read. False when a write
    // failed.
    bool finish_writing();

  private:
    static bool write(void* context, const char* data, std::size_t size);
    void run();

    byte_sink target_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> block_; // the block the thread writes
    bool pending_ = false;    // block_ holds a block not yet written
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;
};

} // namespace facefold
