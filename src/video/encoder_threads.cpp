/*
 * Runs tasks on one helper thread and tracks how far each row of a picture has got between two
 * threads. start queues a task under the mutex and wakes the helper, which pops tasks in order and
 * runs each with the lock released. wait_idle blocks until the queue is empty and no task runs.
 * PictureRowProgress publishes analysed rows, the coded count and reconstructed rows through
 * atomics stored with release and read with acquire, using atomic wait and notify in place of a
 * lock.
 */
#include "video/encoder_threads.h"

namespace zentrova {

EncoderThreads::~EncoderThreads() {
    if (!helper_.joinable()) return;
    {
        // quit_ changes under the mutex, so the helper cannot miss it between testing its
        // predicate and starting to wait.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    helper_.join();
}

void EncoderThreads::ensure_helper() {
    if (!helper_.joinable()) helper_ = std::thread([this] { helper_loop(); });
}

void EncoderThreads::start(Task task) {
    if (threads_ < 2) {
        task();
        return;
    }
    ensure_helper();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void EncoderThreads::wait_idle() {
    if (!helper_.joinable()) return;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void EncoderThreads::helper_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || quit_; });
        // quit_ is tested before the queue, so tasks still queued at destruction never run.
        if (quit_) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        // busy_ is set before unlocking, so wait_idle cannot see an empty queue and return while
        // this task still runs.
        busy_ = true;
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

void PictureRowProgress::mark_analysed(int row) {
    std::atomic<int>& flag = analysed_[static_cast<size_t>(row)];
    flag.store(1, std::memory_order_release);
    flag.notify_all();
}

void PictureRowProgress::mark_coded(int count) {
    coded_.store(count, std::memory_order_release);
    coded_.notify_all();
}

void PictureRowProgress::wait_coded(int count) const {
    for (int c; (c = coded_.load(std::memory_order_acquire)) < count;)
        coded_.wait(c, std::memory_order_acquire);
}

void PictureRowProgress::mark_reconstructed() {
    // Only the call that brings the count to rows_ notifies, since waiters only wait for every
    // row.
    if (reconstructed_.fetch_add(1, std::memory_order_acq_rel) + 1 == rows_)
        reconstructed_.notify_all();
}

void PictureRowProgress::wait_reconstructed() const {
    for (int c; (c = reconstructed_.load(std::memory_order_acquire)) < rows_;)
        reconstructed_.wait(c, std::memory_order_acquire);
}

}  // namespace zentrova
