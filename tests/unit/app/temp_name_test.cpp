#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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
        dir_ = fs::temp_directory_path() / ("zentrova_tmpname_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        if (const char* old = std::getenv("TMPDIR")) old_tmp_ = old, had_tmp_ = true;
        ::setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (had_tmp_)
            ::setenv("TMPDIR", old_tmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(dir_);
    }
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
    constexpr int kProcesses = 4, kEach = 50;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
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
    EXPECT_EQ(files_in_dir(), static_cast<std::size_t>(kProcesses * kEach));
    const std::string name = make_temp_name("tmp_a");
    EXPECT_EQ(name.rfind(dir_.string() + "/zentrova-tmp_a-", 0), 0u) << name;
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    remove_temp_file(name);
}

TEST_F(TempNameTest, RegisteredFilesGoOnRemovalOrAllAtOnce) {
    const std::size_t before = registered_temp_file_count();
    const std::string a = make_temp_name("tmp_v"), b = make_temp_name("tmp_s");
    std::string reason;
    const std::string target_temp = make_target_temp_name((dir_ / "out.mpg").string(), reason);
    ASSERT_FALSE(target_temp.empty()) << reason;
    EXPECT_EQ(registered_temp_file_count(), before + 3);
    remove_temp_file(a);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(registered_temp_file_count(), before + 2);
    remove_all_temp_files();
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(target_temp));
    EXPECT_EQ(registered_temp_file_count(), 0u);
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
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);  // what a new target would get
    forget_temp_file(made);
    EXPECT_TRUE(fs::exists(made));  // renamed into place by the caller, never removed

    EXPECT_TRUE(make_target_temp_name((dir_ / "no" / "clip.mpg").string(), reason).empty());
    EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
}  // namespace zentrova
