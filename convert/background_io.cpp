/*
 * Moves blocks of bytes between a caller and a helper thread, inwards for reading and outwards for
 * writing, with one mutex and one condition variable per object. The reading thread publishes a
 * filled block and waits for an empty one; the caller swaps its own block for the full one or
 * copies out of it. On the writing side the caller swaps a full block for an empty one, and the
 * thread writes it with the lock released. Both are used between start() and stop(), with finish()
 * before stop() where every block handed over has to be written.
 */
#include "convert/background_io.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace facefold {
namespace {

// Tells a thread that waits for `changed` to stop, and waits until it has.
void end_thread(std::thread& thread, std::mutex& mutex, std::condition_variable& changed,
                bool& stopping) {
    // Not joinable means never started or already joined, so the destructor can stop again after
    // an explicit stop().
    if (!thread.joinable()) {
        return;
    }
    {
        // Set under the mutex, so that the thread cannot test its condition, miss the change and
        // then sleep through the notification.
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

} // namespace

read_ahead::read_ahead(byte_source inner, std::size_t read_size, std::size_t block_bytes)
    : inner_(inner), read_size_(read_size), block_bytes_(block_bytes) {}

read_ahead::~read_ahead() {
    stop();
}

bool read_ahead::start() {
    try {
        // The block has to exist before the thread does: run() takes it as its first step.
        spare_ = byte_block(block_bytes_);
        thread_ = std::thread([this] { run(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

byte_source read_ahead::source() {
    byte_source s{this,
                  [](void* context, char* buffer, std::size_t capacity) {
                      return static_cast<read_ahead*>(context)->read(buffer, capacity);
                  },
                  [](void* context, byte_block& block, std::size_t capacity) {
                      return static_cast<read_ahead*>(context)->take(block, capacity);
                  }};
    return s;
}

void read_ahead::stop() {
    end_thread(thread_, mutex_, changed_, stopping_);
}

void read_ahead::run() {
    byte_block block;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        block = std::move(spare_);
    }
    for (;;) {
        // Read with the lock released, as the block belongs to this thread alone here. A read
        // under way is not interrupted, so stop() lasts until it returns.
        const std::ptrdiff_t n = inner_.read(inner_.context, block.data(), read_size_);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !has_ready_; });
        if (stopping_) {
            return;
        }
        ready_ = std::move(block);
        count_ = n;
        taken_ = 0;
        has_ready_ = true;
        changed_.notify_all();
        // The end or error stays published: nothing clears has_ready_ for a count of 0 or less, so
        // later calls return that count at once.
        if (n <= 0) {
            return;
        }
        // The next block to fill is the one given back when this one is
        // taken: one block ahead of the reader is enough to hide the reads.
        changed_.wait(lock, [this] { return stopping_ || !spare_.empty(); });
        if (stopping_) {
            return;
        }
        block = std::move(spare_);
    }
}

// Called with the lock held, before the notification that wakes run().
void read_ahead::recycle(byte_block block) {
    if (spare_.empty()) {
        spare_ = std::move(block);
    }
}

std::ptrdiff_t read_ahead::take(byte_block& block, std::size_t capacity) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return has_ready_; });
    if (count_ <= 0) {
        return count_;
    }
    const auto count = static_cast<std::size_t>(count_);
    // Only an untouched block that fits the capacity is swapped, and only for one of the same
    // size, since the thread fills what it gets in exchange. Otherwise bytes are copied: with 100
    // ready and room for 64, this call gives 64 and the next, finding taken_ at 64, the other 36.
    if (taken_ != 0 || count > capacity || block.size() != ready_.size()) {
        // read() locks the same mutex, which is not recursive.
        lock.unlock();
        return read(block.data(), capacity);
    }
    block.swap(ready_);
    recycle(std::move(ready_));
    has_ready_ = false;
    changed_.notify_all();
    return count_;
}

std::ptrdiff_t read_ahead::read(char* buffer, std::size_t capacity) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return has_ready_; });
    if (count_ <= 0) {
        return count_;
    }
    const std::size_t n = std::min(capacity, static_cast<std::size_t>(count_) - taken_);
    std::memcpy(buffer, ready_.data() + taken_, n);
    taken_ += n;
    // Until its last byte is copied the block stays in ready_, as the next call goes on at taken_.
    if (taken_ == static_cast<std::size_t>(count_)) {
        recycle(std::move(ready_));
        has_ready_ = false;
        changed_.notify_all();
    }
    return static_cast<std::ptrdiff_t>(n);
}

write_behind::write_behind(byte_sink inner, std::size_t block_bytes) : inner_(inner) {
    try {
        spare_ = byte_block(block_bytes);
    } catch (const std::bad_alloc&) {
    }
}

write_behind::~write_behind() {
    stop();
}

bool write_behind::start() {
    // Empty when the constructor could not allocate it; hand_over() would have no block to give in
    // exchange.
    if (spare_.empty()) {
        return false;
    }
    try {
        thread_ = std::thread([this] { run(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

byte_sink write_behind::sink() {
    byte_sink s{this,
                [](void* context, const char* data, std::size_t size) {
                    return static_cast<write_behind*>(context)->write(data, size);
                },
                [](void* context, byte_block& block, std::size_t used) {
                    return static_cast<write_behind*>(context)->hand_over(block, used);
                }};
    return s;
}

void write_behind::wait_idle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !has_pending_ && !writing_; });
}

bool write_behind::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
    return !failed_;
}

void write_behind::stop() {
    end_thread(thread_, mutex_, changed_, stopping_);
}

void write_behind::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || has_pending_; });
        // Tested before the pending block, so stopping drops a block that still waits.
        if (stopping_) {
            return;
        }
        byte_block block = std::move(pending_);
        const std::size_t used = pending_used_;
        has_pending_ = false;
        // Set in the same locked step that clears has_pending_, so wait_idle() cannot see an idle
        // moment between the two.
        writing_ = true;
        const bool skip = failed_;
        lock.unlock();
        const bool written = skip || inner_.write(inner_.context, block.data(), used);
        lock.lock();
        failed_ = failed_ || !written;
        writing_ = false;
        spare_ = std::move(block);
        changed_.notify_all();
    }
}

bool write_behind::hand_over(byte_block& block, std::size_t used) {
    std::unique_lock<std::mutex> lock(mutex_);
    // One block written while the next is filled: wait for the one before.
    changed_.wait(lock, [this] { return failed_ || (!has_pending_ && !spare_.empty()); });
    // The block stays with the caller here, its bytes not handed over.
    if (failed_) {
        return false;
    }
    pending_ = std::move(block);
    pending_used_ = used;
    has_pending_ = true;
    block = std::move(spare_);
    changed_.notify_all();
    return true;
}

// Writes on the calling thread, after the blocks handed over earlier, so that bytes reach inner_
// in the order of the calls.
bool write_behind::write(const char* data, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
    if (failed_) {
        return false;
    }
    // Nothing is being written, and nothing is handed over while this
    // thread writes: the caller is the one that hands blocks over.
    writing_ = true;
    lock.unlock();
    const bool written = inner_.write(inner_.context, data, size);
    lock.lock();
    writing_ = false;
    failed_ = !written;
    return written;
}

} // namespace facefold
