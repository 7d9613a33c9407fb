/*
 * Holds the per-list run lock as an open descriptor carrying an exclusive flock. take opens or
 * creates "<list>.run.lock" and tries the lock once without waiting. Moves pass the descriptor on,
 * and release or the destructor close it, which drops the lock.
 */
#include "app/batch_run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zentrova {

BatchRunLock::~BatchRunLock() {
    release();
}

// The moved-from object is left with -1, so its destructor closes nothing and the lock stays with
// this one.
BatchRunLock::BatchRunLock(BatchRunLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

BatchRunLock& BatchRunLock::operator=(BatchRunLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void BatchRunLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    fd_ = -1;
}

BatchRunLock BatchRunLock::take(const std::string& list_path, std::string& error) {
    const std::string lock_path = list_path + ".run.lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Could not open " + lock_path + ": " + std::strerror(errno);
        return {};
    }
    int result;
    // Retries only when a signal interrupted the call; a lock held elsewhere fails at once with
    // EWOULDBLOCK.
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int err = errno;
        ::close(fd);
        error = err == EWOULDBLOCK
                    ? "The batch list " + list_path +
                          " is being encoded by another process (a batch run or the window); "
                          "start again when it has finished."
                    : "Could not lock " + lock_path + ": " + std::strerror(err);
        return {};
    }
    return BatchRunLock(fd);
}

}  // namespace zentrova
