/*
 * Tests the temporary-name helpers with TMPDIR pointed at a per-process scratch folder, which the
 * fixture creates before each test and deletes afterwards while restoring the caller's TMPDIR. The
 * tests cover how the folder is chosen, exclusive file creation by forked processes, and the
 * registry of made files. They also cover the hidden target temporary beside an output file and
 * the sweep that removes files left by killed processes. Forked children leave their files behind,
 * so later checks count directory entries exactly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/temp_name.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

class TempNameTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps concurrent test binaries from sharing a folder.
        dir_ = fs::temp_directory_path() / ("zentrova_tmpname_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // had_tmp_ tells an unset TMPDIR apart from an empty one, so TearDown restores exactly
        // what was there.
        if (const char* old = std::getenv("TMPDIR")) old_tmp_ = old, had_tmp_ = true;
        ::setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (had_tmp_)
            ::setenv("TMPDIR", old_tmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // This also deletes files that forked children made and never removed.
        fs::remove_all(dir_);
    }
    // Counts every entry, so stray files made by a test show up in the exact-count checks.
    std::size_t files_in_dir() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}));
    }
    fs::path dir_;
    std::string old_tmp_;
    bool had_tmp_ = false;
};

TEST_F(TempNameTest, FolderRules) {
    struct Case {
        std::string tmpdir;
        std::string expected_dir;
    };
    const std::string d = dir_.string();
    // A slash is added only when missing; a folder that does not exist and an empty value both
    // fall back to /tmp/.
    const Case cases[] = {
        {d, d + "/"},
        {d + "/", d + "/"},
        {d + "/missing", "/tmp/"},
        {"", "/tmp/"},
    };
    for (const Case& c : cases) {
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        EXPECT_EQ(temp_directory(), c.expected_dir) << "TMPDIR=" << c.tmpdir;
    }
    ::unsetenv("TMPDIR");
    EXPECT_EQ(temp_directory(), "/tmp/");
}

// Processes started together never share a name: each name is a file made exclusively.
TEST_F(TempNameTest, NamesAreFilesMadeExclusivelyAcrossProcesses) {
    // Four children making fifty names each should leave 200 files.
    constexpr int kProcesses = 4, kEach = 50;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // In the child, any empty name ends the process with status 1, which the parent's
        // WEXITSTATUS check catches.
        if (child == 0) {
            for (int i = 0; i < kEach; ++i)
                if (make_temp_name("tmp_v").empty()) std::_Exit(1);
            std::_Exit(0);  // the files stay: the registry is not run at _Exit
        }
    }
    for (int p = 0; p < kProcesses; ++p) {
        int status = 0;
        ::wait(&status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Exactly 200 files means no two calls ended up with the same file.
    EXPECT_EQ(files_in_dir(), static_cast<std::size_t>(kProcesses * kEach));
    const std::string name = make_temp_name("tmp_a");
    // The name must begin with the folder, then "zentrova-", the prefix and a dash.
    EXPECT_EQ(name.rfind(dir_.string() + "/zentrova-tmp_a-", 0), 0u) << name;
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // Only the owner may read and write these files.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    remove_temp_file(name);
}

TEST_F(TempNameTest, RegisteredFilesGoOnRemovalOrAllAtOnce) {
    // The count is process-wide, so additions are measured from whatever is already registered.
    const std::size_t before = registered_temp_file_count();
    const std::string a = make_temp_name("tmp_v"), b = make_temp_name("tmp_s");
    std::string reason;
    // The target temporary is registered too, giving three new entries.
    const std::string target_temp = make_target_temp_name((dir_ / "out.mpg").string(), reason);
    ASSERT_FALSE(target_temp.empty()) << reason;
    EXPECT_EQ(registered_temp_file_count(), before + 3);
    remove_temp_file(a);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(registered_temp_file_count(), before + 2);
    remove_all_temp_files();
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(target_temp));
    // remove_all_temp_files empties the registry entirely, not just this test's entries.
    EXPECT_EQ(registered_temp_file_count(), 0u);
    // The target temporary was made inside dir_, so the folder is now empty.
    EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(TempNameTest, TargetTemporaryIsAHiddenFileBesideTheTarget) {
    std::string reason;
    const std::string made = make_target_temp_name((dir_ / "clip.mpg").string(), reason);
    ASSERT_FALSE(made.empty()) << reason;
    EXPECT_EQ(fs::path(made).parent_path(), dir_);
    const std::string name = fs::path(made).filename().string();
    EXPECT_EQ(name.rfind(".clip.mpg.", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".part") << name;
    // umask can only be read by setting it, so the old mask is put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);  // what a new target would get
    // forget_temp_file drops the registry entry but leaves the file on disk.
    forget_temp_file(made);
    EXPECT_TRUE(fs::exists(made));  // renamed into place by the caller, never removed

    // A missing parent folder yields an empty name, with the system's error text in reason.
    EXPECT_TRUE(make_target_temp_name((dir_ / "no" / "clip.mpg").string(), reason).empty());
    EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// Backdates both access and modification time so the sweep treats the file as old rather than just
// made.
void age(const std::string& path, int seconds) {
    const timespec when[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), when, 0);
}

// Files a killed process left are removed by the next one; files of living processes, and
// files made a moment ago, stay.
TEST_F(TempNameTest, WhatAKilledProcessLeftIsSweptAndNothingElse) {
    const std::string target = (dir_ / "out.mpg").string();
    // The child reports its two names through this pipe, one per line.
    int names[2];
    ASSERT_EQ(::pipe(names), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string reason;
        const std::string made =
            make_temp_name("video") + "\n" + make_target_temp_name(target, reason) + "\n";
        (void)!::write(names[1], made.data(), made.size());
        ::pause();
        ::_exit(0);
    }
    std::string text;
    char c;
    // Reads one byte at a time until two newlines arrive, the pipe closes, or 4096 bytes are
    // reached.
    while (text.size() < 4096 && std::count(text.begin(), text.end(), '\n') < 2 &&
           ::read(names[0], &c, 1) == 1)
        text += c;
    const std::string child_temp = text.substr(0, text.find('\n'));
    // The second line, between the first and last newline, is the target temporary.
    const std::string child_part =
        text.substr(text.find('\n') + 1, text.rfind('\n') - text.find('\n') - 1);
    ASSERT_TRUE(fs::exists(child_temp) && fs::exists(child_part)) << text;
    age(child_temp, 600);
    age(child_part, 600);
    const std::string mine = make_temp_name("audio");  // this process lives and holds it
    age(mine, 600);

    // While the child lives, nothing is taken.
    EXPECT_EQ(remove_abandoned_temp_files(dir_.string(), "zentrova-", ""), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string fresh = (dir_ / "zentrova-video-fresh1").string();
    std::ofstream(fresh) << "a moment ago";

    // Of the three aged files only the killed child's temp goes: mine is held by this living
    // process and fresh is too new.
    EXPECT_EQ(remove_abandoned_temp_files(dir_.string(), "zentrova-", ""), 1);
    // The target temporary is swept separately by its own prefix and ".part" suffix.
    EXPECT_EQ(remove_abandoned_temp_files(dir_.string(), ".out.mpg.", ".part"), 1);
    EXPECT_FALSE(fs::exists(child_temp));
    EXPECT_FALSE(fs::exists(child_part));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(fresh));
    remove_temp_file(mine);
    ::close(names[0]);
    ::close(names[1]);
}

}  // namespace
}  // namespace zentrova
