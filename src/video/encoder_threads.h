#pragma once

// The video encoder's second thread. Two kinds of work go to it:
// - rows of a picture stage (motion search, prediction and transform; reconstruction), which
//   the calling thread and the helper claim one at a time, so a helper still busy with other
//   work simply claims fewer rows;
// - single tasks (the next picture's input) that run on the helper while the calling thread
//   codes the current picture.
// Row jobs only touch their own rows and tasks only their own data, so what is computed
// never depends on the thread count or on who ran which row.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zentrova {

class EncoderThreads {
  public:
    using RowJob = std::function<void(int row)>;
    using Task = std::function<void()>;

    EncoderThreads() = default;
    ~EncoderThreads();
    EncoderThreads(const EncoderThreads&) = delete;
    EncoderThreads& operator=(const EncoderThreads&) = delete;

    // 1 or 2; the helper thread starts on first use.
    void set_threads(int threads) { threads_ = threads; }
    int threads() const { return threads_; }

    // Runs job(row) for rows 0..rows-1 and returns when every row is done.
    void for_each_row(int rows, const RowJob& job);
    // Queues task on the helper; with one thread it runs at once.
    void start(Task task);
    // Returns when every task started so far has finished.
    void wait_idle();

  private:
    struct RowBatch;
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

}  // namespace zentrova
