#pragma once

// The video encoder's second thread, and the row bookkeeping it shares with the coding
// thread. While the coding thread codes a picture, the helper analyses rows ahead of it,
// reads the next input picture and rebuilds coded rows; either thread takes whatever row is
// free next. Every row's work touches only that row, so what is computed never depends on
// the thread count or on who ran which row.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrova {

class EncoderThreads {
  public:
    using Task = std::function<void()>;

    EncoderThreads() = default;
    ~EncoderThreads();
    EncoderThreads(const EncoderThreads&) = delete;
    EncoderThreads& operator=(const EncoderThreads&) = delete;

    // 1 or 2; the helper thread starts on first use.
    void set_threads(int threads) { threads_ = threads; }
    int threads() const { return threads_; }

    // Queues task on the helper; with one thread it runs at once.
    void start(Task task);
    // Returns when every task started so far has finished.
    void wait_idle();

    // Waits for the helper when the scope ends, however it ends: its tasks may refer to the
    // scope's locals.
    class IdleOnExit {
      public:
        explicit IdleOnExit(EncoderThreads& threads) : threads_(threads) {}
        ~IdleOnExit() { threads_.wait_idle(); }
        IdleOnExit(const IdleOnExit&) = delete;
        IdleOnExit& operator=(const IdleOnExit&) = delete;

      private:
        EncoderThreads& threads_;
    };

  private:
    void helper_loop();
    void ensure_helper();

    int threads_ = 1;
    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    bool busy_ = false;
    bool quit_ = false;
};

// Row bookkeeping of one picture between the coding thread and the helper: rows are analysed
// (motion search, prediction, transform) in any order by either thread, coded in order by
// the coding thread, then reconstructed in any order by either.
class PictureRowProgress {
  public:
    explicit PictureRowProgress(int rows) : rows_(rows), analysed_(static_cast<size_t>(rows)) {}

    // The next row nobody analyses yet; rows() or more when every row is taken.
    int claim_analysis() { return next_analysis_.fetch_add(1, std::memory_order_relaxed); }
    void mark_analysed(int row);
    bool is_analysed(int row) const {
        return analysed_[static_cast<size_t>(row)].load(std::memory_order_acquire) != 0;
    }
    void wait_analysed(int row) const {
        analysed_[static_cast<size_t>(row)].wait(0, std::memory_order_acquire);
    }

    // Rows 0..count-1 are coded.
    void mark_coded(int count);
    void wait_coded(int count) const;

    int claim_reconstruction() {
        return next_reconstruction_.fetch_add(1, std::memory_order_relaxed);
    }
    void mark_reconstructed();
    void wait_reconstructed() const;

  private:
    int rows_;
    std::vector<std::atomic<int>> analysed_;
    std::atomic<int> next_analysis_{0};
    std::atomic<int> coded_{0};
    std::atomic<int> next_reconstruction_{0};
    std::atomic<int> reconstructed_{0};
};

}  // namespace zentrova
