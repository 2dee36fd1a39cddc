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

// Hands each full block of the output buffer to `target` in order, written
// from a thread of its own while the pass fills another block (the two
// blocks change places, nothing is copied); other writes, and every write
// where no thread can be had, go through `target` at once, after the block
// before them. A failed write is told by the next write and by
// finish_writing; nothing is written after it.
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
    static bool take(void* context, byte_block& block, std::size_t size);
    // Waits until the thread has written the block it holds; false when a
    // write failed. With the lock held.
    bool wait_for_block(std::unique_lock<std::mutex>& lock);
    void run();

    byte_sink target_;
    std::mutex mutex_;
    std::condition_variable changed_;
    byte_block block_;     // the block the thread writes
    std::size_t size_ = 0; // of what it holds
    bool pending_ = false; // block_ holds bytes not yet written
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;
};

} // namespace facefold
