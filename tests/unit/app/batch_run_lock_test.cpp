// One batch run per list: a second run is refused while the first holds the list, and the
// lock goes with its holder, even when that process is killed.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/batch_run_lock.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

// Each process gets its own scratch folder named by its pid; only the list's path is needed, the
// list file itself is not created here.
std::string scratch_list() {
    const fs::path dir =
        fs::temp_directory_path() / ("zentrova_runlock_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return (dir / "batchJobList.dat").string();
}

TEST(BatchRunLock, SecondRunIsRefusedUntilTheFirstEnds) {
    const std::string list = scratch_list();
    std::string error;
    BatchRunLock first = BatchRunLock::take(list, error);
    ASSERT_TRUE(first.held()) << error;

    std::string refused;
    // The same process asking again for the same list is refused too, so the lock is tested per
    // take, not per process.
    const BatchRunLock second = BatchRunLock::take(list, refused);
    EXPECT_FALSE(second.held());
    EXPECT_NE(refused.find(list), std::string::npos) << refused;
    EXPECT_NE(refused.find("being encoded by another process"), std::string::npos) << refused;

    // Another list is not affected.
    const BatchRunLock other = BatchRunLock::take(list + ".other", error);
    EXPECT_TRUE(other.held()) << error;

    // Without this release the third take would be refused just like the second.
    first.release();
    const BatchRunLock third = BatchRunLock::take(list, error);
    EXPECT_TRUE(third.held()) << error;
    // The lock is a file beside the list with ".run.lock" appended, which the test removes itself.
    fs::remove(list + ".run.lock");
    fs::remove(list + ".other.run.lock");
}

TEST(BatchRunLock, AKilledHolderLeavesNoStaleLock) {
    const std::string list = scratch_list() + ".killed";
    // The pipe lets the child report its lock before the parent tries, so the parent's refusal
    // check cannot run ahead of the child's take.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        // pause keeps the child holding the lock until SIGKILL; _exit is only reached if a signal
        // handler returns.
        const BatchRunLock lock = BatchRunLock::take(list, error);
        const char held = lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    std::string error;
    EXPECT_FALSE(BatchRunLock::take(list, error).held());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL runs no destructor in the child, so the lock must vanish with the process itself
    // once it is reaped.
    EXPECT_TRUE(BatchRunLock::take(list, error).held()) << error;
    ::close(ready[0]);
    ::close(ready[1]);
    fs::remove(list + ".run.lock");
}

}  // namespace
}  // namespace zentrova
