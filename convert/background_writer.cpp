#include "convert/background_writer.hpp"

#include <system_error>

namespace facefold {

background_writer::background_writer(byte_sink target) : target_(target) {
    block_.reserve(write_block_size);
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
    if (!thread_.joinable()) {
        return target_;
    }
    return {this, &background_writer::write};
}

bool background_writer::write(void* context, const char* data, std::size_t size) {
    auto& w = *static_cast<background_writer*>(context);
    std::unique_lock<std::mutex> lock(w.mutex_);
    w.changed_.wait(lock, [&w] { return !w.pending_; });
    if (w.failed_) {
        return false;
    }
    w.block_.assign(data, data + size);
    w.pending_ = true;
    lock.unlock();
    w.changed_.notify_all();
    return true;
}

void background_writer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) {
            return;
        }
        // The pass waits for this block before it hands over the next, so
        // the block is the thread's while it is written.
        lock.unlock();
        const bool written = target_.write(target_.context, block_.data(), block_.size());
        lock.lock();
        failed_ = failed_ || !written;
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
    return !failed_;
}

} // namespace facefold
