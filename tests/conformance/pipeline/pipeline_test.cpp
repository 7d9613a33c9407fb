// Whole jobs through the driver, the three workers and the real engines, checked with
// ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/pipeline.h"
#include "app/queue_driver_view.h"
#include "app/real_engines.h"
#include "avigen/avi_writer.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

// Collects standard output in 4 KiB reads. The unique_ptr calls pclose on every return path, and a
// failed popen gives an empty string. The commands below add 2>&1 themselves where standard error
// must be seen.
std::string run_command(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
    return out;
}

// A view that records log lines and messages, ignores progress and running state, and answers yes
// to every question, so a job never waits on a user.
class JobView final : public QueueDriverView {
  public:
    using QueueDriverView::QueueDriverView;
    void log_line(const std::string& text) override { log.push_back(text); }
    void set_progress(int) override {}
    void set_running(bool) override {}
    void show_error(const std::string& text) override { errors.push_back(text); }
    // Info messages are stored with the errors, so any message of either kind fails the empty
    // check after the run.
    void show_info(const std::string& text) override { errors.push_back(text); }
    bool ask_yes_no(const std::string&) override { return true; }

    std::vector<std::string> log, errors;
};

// Family 0 cases expect mpeg1video and family 1 cases mpeg2video. video_only 1 leaves audio out of
// the source and skips the check for an mp2 stream.
struct Case {
    const char* name;
    int family, slot;
    uint32_t width, height, rate, scale;
    int frame_rate_index;
    int kbps;
    int video_only;
    const char* video_codec;
};

class PipelineTest : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // The folder is named by process id and case name, so different cases and parallel runs
        // never share files. TMPDIR points there, so temporary files that honour it land where the
        // final check looks.
        dir_ = fs::temp_directory_path() /
               ("zentrova_pipeline_" + std::to_string(::getpid()) + "_" + GetParam().name);
        fs::create_directories(dir_);
        ::setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        // A failed case keeps its folder for inspection; TMPDIR is cleared first either way.
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_P(PipelineTest, EncodesADecodableFile) {
    const Case& c = GetParam();
    avigen::AviDesc desc;
    desc.video.width = c.width;
    desc.video.height = c.height;
    desc.video.rate = c.rate;
    desc.video.scale = c.scale;
    desc.video.frames = 30;
    desc.audio.enabled = c.video_only == 0;
    const std::string source = (dir_ / "source.avi").string();
    ASSERT_TRUE(avigen::write_avi(desc, source).ok);

    std::vector<EncodingJob> jobs(1);
    EncodingJob& job = jobs[0];
    job.source_path = source;
    job.target_path = (dir_ / "target.mpg").string();
    job.profile_family = c.family;
    job.profile_slot = c.slot;
    job.video_bit_rate_kbps = c.kbps;
    job.frame_rate_index = c.frame_rate_index;
    job.source_frame_rate = static_cast<float>(c.rate) / static_cast<float>(c.scale);
    job.audio_bit_rate_index = 11;
    job.video_only = c.video_only;
    job.aspect_index = c.family == 1 ? 1 : 0;
    job.source_bits_per_pixel = 24;

    JobView view(jobs);
    {
        EncodingPipeline pipeline(view, make_real_engines);
        pipeline.driver().encoding_command();
        pipeline.run_until_idle();
    }
    for (const auto& line : view.log) std::printf("%s\n", line.c_str());
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    ASSERT_EQ(view.jobs()[0].status, "Done");
    // The summary line shows the sizes the video preparation derived.
    const std::string size = std::to_string(c.width) + "X" + std::to_string(c.height) + " @ ";
    EXPECT_TRUE(std::any_of(view.log.begin(), view.log.end(), [&](const std::string& line) {
        return line.find(size) != std::string::npos;
    })) << size;
    ASSERT_TRUE(fs::exists(job.target_path));
    // Picture count is read from the log line with that 20-character prefix. It is -1 when no such
    // line exists, which then makes the mpeg2dec check fail because "-1 frames decoded" is not
    // found.
    const int expected_pictures = [&] {
        for (const auto& line : view.log)
            if (line.rfind("      Total frame : ", 0) == 0) return std::stoi(line.substr(20));
        return -1;
    }();

    const std::string streams =
        run_command("ffprobe -v error -show_entries stream=codec_name,codec_type -of csv=p=0 '" +
                    job.target_path + "' 2>&1");
    EXPECT_NE(streams.find(c.video_codec), std::string::npos) << streams;
    if (c.video_only == 0) {
        EXPECT_NE(streams.find("mp2,audio"), std::string::npos) << streams;
    }
    const std::string decode_errors =
        run_command("ffmpeg -nostdin -v error -i '" + job.target_path + "' -f null - 2>&1");
    EXPECT_EQ(decode_errors, "");
    // mpeg2dec reads the system stream (or the bare video stream) and decodes every picture.
    const bool system_stream = c.video_only == 0 || c.family == 0;
    const std::string mpeg2dec = run_command("mpeg2dec " + std::string(system_stream ? "-s " : "") +
                                             "-o null '" + job.target_path + "' 2>&1");
    EXPECT_NE(mpeg2dec.find(std::to_string(expected_pictures) + " frames decoded"),
              std::string::npos)
        << mpeg2dec;
    // No temporary stream is left behind.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string().rfind("tmp_", 0), 0u) << e.path();
}

// Each case's name string becomes its test name suffix, e.g.
// Systems/PipelineTest.EncodesADecodableFile/mpeg1.
INSTANTIATE_TEST_SUITE_P(
    Systems, PipelineTest,
    testing::Values(
        Case{"mpeg1", 0, 1, 352, 240, 25, 1, 2, 1150, 0, "mpeg1video,video"},
        Case{"vcd", 0, 7, 352, 240, 30000, 1001, 3, 1150, 0, "mpeg1video,video"},
        Case{"mpeg2", 1, 3, 720, 480, 30000, 1001, 3, 6000, 0, "mpeg2video,video"},
        Case{"dvd", 1, 6, 720, 480, 30000, 1001, 3, 9000, 0, "mpeg2video,video"},
        Case{"mpeg1_slow_video_only", 0, 1, 320, 240, 15, 1, 0, 800, 1, "mpeg1video,video"},
        Case{"mpeg2_video_only", 1, 6, 720, 480, 25, 1, 2, 8000, 1, "mpeg2video,video"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zentrova
