// Reading and writing on threads of their own, so that copying the bytes to
// and from the system overlaps the conversion instead of adding to it.
#pragma once

#include "convert/streams.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace facefold {

// Reads the blocks of `inner` ahead, each of up to `read_size` bytes into a
// block of `block_bytes`. Its source hands those blocks over whole
// (`take_block`) and reads from them like any source, in the order of
// `inner`. Reading stops at the first count of 0 or less, which the source
// then gives ever after. `inner` is read on the thread only; what it records
// (an error code) may be looked at once the source has given that count, or
// after stop().
class read_ahead {
  public:
    read_ahead(byte_source inner, std::size_t read_size, std::size_t block_bytes);
    ~read_ahead();
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    // False when no thread could be started: read `inner` directly then.
    bool start();
    byte_source source();
    // Ends the thread; `inner` is not read after it.
    void stop();

  private:
    void run();
    std::ptrdiff_t read(char* buffer, std::size_t capacity);
    std::ptrdiff_t take(byte_block& block, std::size_t capacity);
    // Gives a block that is done with back to the thread.
    void recycle(byte_block block);

    byte_source inner_;
    std::size_t read_size_;
    std::size_t block_bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    byte_block ready_;         // filled by the thread, not yet taken
    std::ptrdiff_t count_ = 0; // what `inner` returned for it
    std::size_t taken_ = 0;    // its bytes already read out
    bool has_ready_ = false;
    byte_block spare_; // for the thread to fill next
    bool stopping_ = false;
    std::thread thread_;
};

// Writes whole blocks to `inner` on a thread, one while the next is filled.
// Its sink takes blocks over whole (`hand_over`) and writes other data
// itself once the blocks before it are written, so the order stays that of
// the calls. After a failed write nothing more is written, and the sink and
// finish() say false. `inner` is written on the thread only, until finish()
// or stop() has returned.
class write_behind {
  public:
    write_behind(byte_sink inner, std::size_t block_bytes);
    ~write_behind();
    write_behind(const write_behind&) = delete;
    write_behind& operator=(const write_behind&) = delete;

    // False when no thread could be started: write to `inner` directly then.
    bool start();
    byte_sink sink();
    // Waits until every block handed over is written; false when any write failed.
    bool finish();
    // Ends the thread; blocks not written yet are dropped.
    void stop();

  private:
    void run();
    bool write(const char* data, std::size_t size);
    bool hand_over(byte_block& block, std::size_t used);
    // Waits until nothing is waiting or being written (lock held).
    void wait_idle(std::unique_lock<std::mutex>& lock);

    byte_sink inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    byte_block pending_; // handed over, not yet taken by the thread
    std::size_t pending_used_ = 0;
    bool has_pending_ = false;
    bool writing_ = false;
    byte_block spare_; // written, for the next hand-over
    bool failed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace facefold
