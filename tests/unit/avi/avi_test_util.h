/*
 * Gives AVI tests one scratch folder per test and a helper that writes an avigen description into
 * it. The folder name joins the process id with the running test's suite and test names.
 * write_fixture records a non-fatal failure when writing is refused but still returns the path.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "avigen/avi_writer.h"

namespace zentrova::avi_test {

// A fresh folder for one test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Parameterized suite and test names contain slashes, which would otherwise nest folders.
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() /
                ("zentrova_avi_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Writes `desc` to dir/name and fails the test when avigen refuses.
inline std::string write_fixture(const TempDir& dir, const std::string& name,
                                 const avigen::AviDesc& desc) {
    const std::string path = dir.file(name);
    const avigen::WriteResult r = avigen::write_avi(desc, path);
    EXPECT_TRUE(r.ok) << r.error;
    return path;
}

}  // namespace zentrova::avi_test
