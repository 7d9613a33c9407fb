#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/temp_name.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

class TempNameTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zentrova_tmpname_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        if (const char* old = std::getenv("TMP")) old_tmp_ = old, had_tmp_ = true;
    }
    void TearDown() override {
        if (had_tmp_)
            ::setenv("TMP", old_tmp_.c_str(), 1);
        else
            ::unsetenv("TMP");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string old_tmp_;
    bool had_tmp_ = false;
};

TEST_F(TempNameTest, UsesTmpFolderAndSkipsTakenNames) {
    ::setenv("TMP", dir_.c_str(), 1);
    std::ofstream(dir_ / "tmp_v1") << "taken";
    TempNameGenerator names;
    EXPECT_EQ(names.make("tmp_v"), dir_.string() + "/tmp_v2");
    EXPECT_EQ(names.make("tmp_a"), dir_.string() + "/tmp_a3");  // same length: counter goes on
    EXPECT_EQ(names.make("tmp_units"), dir_.string() + "/tmp_units1");  // longer: restarts
}

TEST_F(TempNameTest, FolderRules) {
    struct Case {
        std::string tmp;
        std::string expected_dir;
    };
    const std::string d = dir_.string();
    const Case cases[] = {
        {d, d + "/"},
        {d + "/", d + "/"},
        {"\"" + d + "\"", d + "/"},  // surrounding quotes removed
        {d + "/missing", "./"},
        {"", "./"},
    };
    for (const Case& c : cases) {
        ::setenv("TMP", c.tmp.c_str(), 1);
        EXPECT_EQ(temp_directory(), c.expected_dir) << "TMP=" << c.tmp;
    }
    ::unsetenv("TMP");
    EXPECT_EQ(temp_directory(), "./");
}

}  // namespace
}  // namespace zentrova
