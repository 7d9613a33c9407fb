#include "video/encoder_threads.h"

namespace zentrova {

// One for_each_row call. The helper's share may start after the caller has finished every
// row (it was busy with a task), so the batch outlives the call and the helper only calls
// the job for a row it claimed, while the caller is still waiting for that row.
struct EncoderThreads::RowBatch {
    const RowJob* job = nullptr;
    int rows = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;

    void claim_rows() {
        int local = 0;
        for (int row; (row = next.fetch_add(1, std::memory_order_relaxed)) < rows;) {
            (*job)(row);
            ++local;
        }
        if (local == 0) return;
        std::lock_guard lock(mutex);
        done += local;
        if (done == rows) finished.notify_one();
    }
};

EncoderThreads::~EncoderThreads() {
    if (!helper_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    helper_.join();
}

void EncoderThreads::ensure_helper() {
    if (!helper_.joinable()) helper_ = std::thread([this] { helper_loop(); });
}

void EncoderThreads::for_each_row(int rows, const RowJob& job) {
    if (threads_ < 2 || rows < 2) {
        for (int row = 0; row < rows; ++row) job(row);
        return;
    }
    auto batch = std::make_shared<RowBatch>();
    batch->job = &job;
    batch->rows = rows;
    start([batch] { batch->claim_rows(); });
    batch->claim_rows();
    std::unique_lock lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->done == rows; });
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
        if (quit_) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

}  // namespace zentrova
