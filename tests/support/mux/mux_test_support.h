#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/encoding_settings.h"
#include "common/reporter.h"

namespace zentrova::testing {

// Keeps every report so tests can check the exact texts.
class RecordingReporter final : public Reporter {
  public:
    void error(std::string_view text) override { errors.emplace_back(text); }
    void log(std::string_view text) override { logs.emplace_back(text); }
    void progress(int percent) override { progress_values.push_back(percent); }

    std::vector<std::string> errors;
    std::vector<std::string> logs;
    std::vector<int> progress_values;
};

// A fresh folder under the system's temporary directory, removed afterwards.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return (root_ / name).string(); }
    const std::filesystem::path& root() const { return root_; }
    // Names of the files left in the folder.
    std::vector<std::string> files() const;

  private:
    std::filesystem::path root_;
};

// The multiplexer fields of the per-system set-up.
EncodingSettings mux_settings_for(SystemType type);

}  // namespace zentrova::testing
