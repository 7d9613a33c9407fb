/*
 * Splits a row job into two bands: the calling thread runs the first half while a helper thread,
 * started on first use, runs the rest. The hand-over goes through mutex-guarded fields and two
 * condition variables, and the destructor stops and joins the helper.
 */
#include "video/row_splitter.h"

namespace zentrova {

RowSplitter::~RowSplitter() {
    if (helper_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        helper_.join();
    }
}

void RowSplitter::run(int rows, const RowJob& job) {
    if (threads_ < 2 || rows < 2) {
        job(0, rows);
        return;
    }
    if (!helper_.joinable()) helper_ = std::thread([this] { helper_loop(); });
    // For 9 rows the caller takes rows 0..3 and the helper rows 4..8.
    const int split = rows / 2;
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        first_ = split;
        end_ = rows;
        pending_ = true;
    }
    wake_.notify_one();
    job(0, split);
    std::unique_lock lock(mutex_);
    // job_ points at the caller's job, so run must not return before the helper clears pending_.
    done_.wait(lock, [this] { return !pending_; });
}

void RowSplitter::helper_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || quit_; });
        // quit_ is only set by the destructor.
        if (quit_) return;
        const RowJob* job = job_;
        const int first = first_;
        const int end = end_;
        lock.unlock();
        (*job)(first, end);
        lock.lock();
        pending_ = false;
        done_.notify_one();
    }
}

}  // namespace zentrova
