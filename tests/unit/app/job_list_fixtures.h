#pragma once

// Fixtures shared by the job list and batch list tests: scripted prompts, a fake probe,
// and a per-test folder with fake source files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/job_list_model.h"
#include "app/probe_hook.h"
#include "app/row_texts.h"

namespace zentrova::job_list_fixtures {

namespace fs = std::filesystem;

// Answers questions from a script (Yes when it runs out) and records every box.
class ScriptedPrompts final : public JobListPrompts {
  public:
    bool ask_yes_no(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void show_info(const std::string& text) override { infos.push_back(text); }
    void show_warning(const std::string& text) override { warnings.push_back(text); }

    std::vector<bool> answers;
    std::vector<std::string> questions, infos, warnings;
};

inline ProbedSource fake_probe(uint32_t w = 352, uint32_t h = 240, float fps = 25.0f) {
    ProbedSource p;
    p.width = w;
    p.height = h;
    p.frame_rate = fps;
    p.bits_per_pixel = 24;
    p.length_frames = 250;
    p.has_usable_audio = 1;
    p.is_stereo = 1;
    p.channels = 2;
    p.sample_rate = 44100;
    p.bits_per_sample = 16;
    p.suggested_video_kbps = 1200;
    return p;
}

// A probe that accepts every file that exists.
inline ProbeFunction existing_files_probe() {
    return [](const std::string& path, ProbedSource& probe) {
        if (!fs::exists(path)) return false;
        probe = fake_probe();
        return true;
    };
}

// A per-test folder with fake source files.
class TempFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zentrova_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string make_source(const std::string& name) {
        const fs::path p = dir_ / name;
        std::ofstream(p) << "RIFF";
        return p.string();
    }
    std::string target(const std::string& name) const { return (dir_ / name).string(); }

    EncodingJob job(const std::string& source_name, const std::string& target_name,
                    const std::string& status = "Waiting") {
        EncodingJob j;
        j.source_path = make_source(source_name);
        j.target_path = target(target_name);
        j.status = status;
        j.video_bit_rate_kbps = 1150;
        j.source_frame_rate = 25.0f;
        j.source_bits_per_pixel = 24;
        return j;
    }

    void add(JobListModel& model, const EncodingJob& j) {
        model.append(j, row_texts(j, fake_probe()));
    }

    fs::path dir_;
};

}  // namespace zentrova::job_list_fixtures
