#pragma once

// One batch run per list at a time: a second `batch run`, or the window's Encoding while a
// command line encodes the same list, would take the same waiting job and encode it twice.
// The lock is an advisory flock on "<list>.run.lock"; the system drops it when the holder
// ends, even when it is killed, so no stale marker is ever left behind.

#include <string>

namespace zentrova {

class BatchRunLock {
  public:
    BatchRunLock() = default;
    ~BatchRunLock();
    BatchRunLock(BatchRunLock&& other) noexcept;
    BatchRunLock& operator=(BatchRunLock&& other) noexcept;
    BatchRunLock(const BatchRunLock&) = delete;
    BatchRunLock& operator=(const BatchRunLock&) = delete;

    // Takes the lock of the list at `list_path` without waiting. On failure the lock is not
    // held and `error` says why, naming the list ("... is being encoded by another process").
    static BatchRunLock take(const std::string& list_path, std::string& error);

    bool held() const { return fd_ >= 0; }
    void release();

  private:
    explicit BatchRunLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace zentrova
