/*
 * Lets a caller fill one block while a thread writes another to the target. pending_ tells whose
 * turn it is: while it is set, block_ and the target are the thread's, otherwise the caller's.
 * take() swaps the blocks and sets it, run() writes and clears it, and write(), take() and
 * finish_writing() first wait for it to clear.
 */
#include "convert/background_writer.hpp"

#include <system_error>
#include <utility>

namespace facefold {

background_writer::background_writer(byte_sink target) : target_(target) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: every write goes through at once.
    }
}

background_writer::~background_writer() {
    finish_writing();
}

byte_sink background_writer::sink() {
    // Without a thread, or once finish_writing() has joined it, the caller gets the target itself.
    if (!thread_.joinable()) {
        return target_;
    }
    return {this, &background_writer::write, &background_writer::take};
}

bool background_writer::wait_for_block(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !pending_; });
    return !failed_;
}

bool background_writer::write(void* context, const char* data, std::size_t size) {
    auto& w = *static_cast<background_writer*>(context);
    std::unique_lock<std::mutex> lock(w.mutex_);
    if (!w.wait_for_block(lock)) {
        return false;
    }
    // The thread waits for a block meanwhile and leaves the target alone.
    w.failed_ = !w.target_.write(w.target_.context, data, size);
    return !w.failed_;
}

bool background_writer::take(void* context, byte_block& block, std::size_t size) {
    auto& w = *static_cast<background_writer*>(context);
    std::unique_lock<std::mutex> lock(w.mutex_);
    if (!w.wait_for_block(lock)) {
        // Returning before the swap leaves the caller its own block.
        return false;
    }
    if (w.block_.size() != block.size()) {
        w.block_ = byte_block(block.size()); // the first block given back
    }
    std::swap(w.block_, block);
    w.size_ = size;
    w.pending_ = true;
    lock.unlock();
    w.changed_.notify_all();
    return true;
}

void background_writer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        // Pending bytes go before stopping_, so the thread does not end with a block unwritten.
        if (!pending_) {
            return;
        }
        // Nothing touches the block or the target until it is written.
        lock.unlock();
        const bool written = target_.write(target_.context, block_.data(), size_);
        lock.lock();
        failed_ = failed_ || !written;
        // Cleared only after the write, so that block_ is not swapped away during it, and after
        // failed_ is set, so that a waiting caller sees the result.
        pending_ = false;
        changed_.notify_all();
    }
}

bool background_writer::finish_writing() {
    if (thread_.joinable()) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !pending_; });
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Read without the lock: the thread is joined or was never started.
    return !failed_;
}

} // namespace facefold
