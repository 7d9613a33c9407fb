#pragma once

// Runs a per-row job over the macroblock rows of a picture on one or two threads. Each
// thread gets a contiguous band of rows; the jobs given to it only touch their own rows,
// so the result does not depend on the thread count.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zentrova {

class RowSplitter {
  public:
    using RowJob = std::function<void(int first_row, int end_row)>;

    RowSplitter() = default;
    ~RowSplitter();
    RowSplitter(const RowSplitter&) = delete;
    RowSplitter& operator=(const RowSplitter&) = delete;

    // 1 or 2 threads; the helper thread starts on first use.
    void set_threads(int threads) { threads_ = threads; }
    // Runs job over rows 0..rows-1 and returns when every band is done.
    void run(int rows, const RowJob& job);

  private:
    void helper_loop();

    int threads_ = 1;
    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const RowJob* job_ = nullptr;
    int first_ = 0;
    int end_ = 0;
    bool pending_ = false;
    bool quit_ = false;
};

}  // namespace zentrova
