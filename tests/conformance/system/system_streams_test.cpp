// Real encodes of avigen clips through the driver, the workers and the three engines, for
// every system type with and without sound: the structure of the file we wrote, what
// ffprobe lists in it, and a whole decode by ffmpeg without a complaint.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include "avigen/avi_writer.h"
#include "decoder_runs.h"
#include "support/mux/stream_rules.h"
#include "system_job.h"

namespace zentrova::system_test {
namespace {

namespace fs = std::filesystem;

struct SystemCase {
    friend void PrintTo(const SystemCase& c, std::ostream* out) { *out << c.name; }

    const char* name;
    SystemType type;
    JobRecipe job;
    uint32_t rate, scale;  // the source's frame rate
    const char* video_codec;
    const char* frame_rate;  // as ffprobe prints it
    bool multiplexed;        // false: the target is the bare video stream
};

class SystemStreams : public ::testing::TestWithParam<SystemCase> {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zentrova_system_" + std::to_string(::getpid()) + "_" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // Keeps the elementary streams beside a failed file, for a look at both.
    void keep_streams(const JobOutcome& job) const {
        write_bytes(dir_ / "kept_video.es", job.video_stream);
        write_bytes(dir_ / "kept_audio.mp2", job.audio_stream);
    }
    fs::path dir_;
};

bool has_line(const std::vector<std::string>& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The video stream as a multiplexer carries it: up to its last sequence end code. The
// bit writer's final word may leave zero bytes after that code.
std::vector<uint8_t> up_to_sequence_end(const std::vector<uint8_t>& video) {
    static constexpr uint8_t kEnd[4] = {0, 0, 1, 0xB7};
    const auto end = std::find_end(video.begin(), video.end(), kEnd, kEnd + 4);
    if (end == video.end()) return video;
    EXPECT_TRUE(std::all_of(end + 4, video.end(), [](uint8_t b) { return b == 0; }))
        << "bytes after the sequence end code";
    return {video.begin(), end + 4};
}

std::string without_lines_containing(const std::string& text, const std::string& part) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size() - 1;
        const std::string line = text.substr(start, end + 1 - start);
        if (line.find(part) == std::string::npos) kept += line;
        start = end + 1;
    }
    return kept;
}

int logged_frame_count(const std::vector<std::string>& log) {
    for (const auto& line : log)
        if (line.rfind("      Total frame : ", 0) == 0) return std::stoi(line.substr(20));
    return -1;
}

TEST_P(SystemStreams, FileHasTheRightStructureAndDecodesCleanly) {
    const SystemCase& c = GetParam();
    const bool with_audio = c.job.video_only == 0;
    avigen::AviDesc desc;
    desc.video.width = 352;
    desc.video.height = 240;
    desc.video.rate = c.rate;
    desc.video.scale = c.scale;
    desc.video.frames = 30;
    desc.audio.enabled = with_audio;
    const std::string source = (dir_ / "source.avi").string();
    const std::string target = (dir_ / "target.mpg").string();
    ASSERT_TRUE(avigen::write_avi(desc, source).ok);

    const JobOutcome job = run_job(make_job(c.job, desc, source, target), dir_);
    ASSERT_EQ(job.status, "Done") << (job.errors.empty() ? "" : job.errors.front());
    EXPECT_TRUE(job.errors.empty()) << job.errors.front();
    EXPECT_TRUE(job.left_behind.empty()) << job.left_behind.front();
    ASSERT_EQ(job.multiplexed, c.multiplexed);
    const std::vector<uint8_t> output = read_bytes(target);

    if (c.multiplexed) {
        EXPECT_TRUE(has_line(job.log, "      Total data rate : ")) << "mux rate line";
        EXPECT_TRUE(has_line(job.log, "      Output stream..."));
        zentrova::testing::ExpectedStreams expected;
        expected.type = c.type;
        expected.vbr = c.job.vbr != 0;
        // A variable-rate MPEG-2 stream is multiplexed at its average rate, so the packets
        // of a large picture may arrive after its decoding time; the DVD's fixed rate has room.
        expected.on_time = !(expected.vbr && c.type == SystemType::Mpeg2);
        expected.video = up_to_sequence_end(job.video_stream);
        if (with_audio) expected.audio = whole_layer2_frames(job.audio_stream);
        ASSERT_FALSE(expected.video.empty());
        ASSERT_EQ(expected.audio.empty(), !with_audio);
        zentrova::testing::expect_stream_rules(output, expected);
        if (HasFailure()) keep_streams(job);
    } else {
        EXPECT_FALSE(has_line(job.log, "    Multiplexing..."));
    }

    // ffprobe: the streams and their codec parameters.
    // DVD files also show their navigation packs as a data stream.
    const std::vector<ProbedStream> streams = probe_streams(target);
    const bool dvd = c.type == SystemType::Dvd && c.multiplexed;
    ASSERT_EQ(streams.size(), (with_audio ? 2u : 1u) + (dvd ? 1u : 0u));
    EXPECT_EQ(
        std::count_if(streams.begin(), streams.end(),
                      [](const ProbedStream& s) { return s.at("codec_name") == "dvd_nav_packet"; }),
        dvd ? 1 : 0);
    const auto video = std::find_if(streams.begin(), streams.end(), [](const ProbedStream& s) {
        return s.at("codec_type") == "video";
    });
    ASSERT_NE(video, streams.end());
    EXPECT_EQ(video->at("codec_name"), c.video_codec);
    EXPECT_EQ(video->at("width"), "352");
    EXPECT_EQ(video->at("height"), "240");
    EXPECT_EQ(video->at("r_frame_rate"), c.frame_rate);
    if (c.job.vbr == 0) {
        // The sequence header's bit_rate counts units of 400 bit/s, rounded up.
        const int expected_rate = (c.job.video_kbps * 1000 + 399) / 400 * 400;
        EXPECT_EQ(video->at("bit_rate"), std::to_string(expected_rate));
    }
    if (with_audio) {
        const auto audio = std::find_if(streams.begin(), streams.end(), [](const ProbedStream& s) {
            return s.at("codec_type") == "audio";
        });
        ASSERT_NE(audio, streams.end());
        EXPECT_EQ(audio->at("codec_name"), "mp2");
        // DVD-Video takes 48 kHz audio only.
        EXPECT_EQ(audio->at("sample_rate"), c.type == SystemType::Dvd ? "48000" : "44100");
        EXPECT_EQ(audio->at("channels"), "2");
        EXPECT_EQ(audio->at("bit_rate"), "224000");
    }

    // ffmpeg decodes everything without a warning. A bare video stream has no time
    // stamps, so ffmpeg says it guesses the duration; that note is about the container.
    std::string complaints = decoder_complaints(target);
    if (!c.multiplexed) complaints = without_lines_containing(complaints, "Estimating duration");
    // A DVD's navigation packets carry no time stamps and only its I-pictures do, so
    // ffmpeg's estimate of start and duration (not the decoding) remarks on both.
    if (dvd) {
        complaints = without_lines_containing(complaints, "start time for stream 0 is not set");
        complaints = without_lines_containing(complaints, "no PTS found at end of file");
    }
    EXPECT_EQ(complaints, "");

    // Every coded picture comes out, and sound and pictures last equally long.
    const DecodedTimeline decoded = decode_timeline(target, dir_.string(), with_audio);
    EXPECT_EQ(static_cast<int>(decoded.picture_times.size()), logged_frame_count(job.log));
    if (with_audio && decoded.picture_times.size() > 1) {
        const double frame_period = decoded.picture_times[1] - decoded.picture_times[0];
        const double video_seconds =
            static_cast<double>(decoded.picture_times.size()) * frame_period;
        const int sample_rate = c.type == SystemType::Dvd ? 48000 : 44100;
        ASSERT_EQ(decoded.sample_rate, sample_rate);
        ASSERT_EQ(decoded.channels, 2);
        const double audio_seconds = static_cast<double>(decoded.samples.size()) / 2 / sample_rate;
        EXPECT_NEAR(audio_seconds, video_seconds, frame_period)
            << "audio " << audio_seconds << " s, video " << video_seconds << " s";
    }
}

JobRecipe recipe(int32_t family, int32_t slot, int32_t rate_index, int32_t kbps, int32_t vbr,
                 int32_t video_only) {
    JobRecipe s;
    s.family = family;
    s.slot = slot;
    s.frame_rate_index = rate_index;
    s.video_kbps = kbps;
    s.vbr = vbr;
    s.video_only = video_only;
    return s;
}

// Video-only MPEG-1 and VCD jobs are multiplexed only below 23.5 fps (the slow sources get
// a system stream to carry their timing); the MPEG-2 kinds then write the bare stream.
INSTANTIATE_TEST_SUITE_P(
    Systems, SystemStreams,
    ::testing::Values(SystemCase{"mpeg1", SystemType::Mpeg1, recipe(0, 1, 2, 1150, 0, 0), 25, 1,
                                 "mpeg1video", "25/1", true},
                      SystemCase{"mpeg1_video_only", SystemType::Mpeg1, recipe(0, 1, 0, 800, 0, 1),
                                 15, 1, "mpeg1video", "24000/1001", true},
                      SystemCase{"vcd", SystemType::Vcd, recipe(0, 7, 3, 1150, 0, 0), 30000, 1001,
                                 "mpeg1video", "30000/1001", true},
                      SystemCase{"vcd_video_only", SystemType::Vcd, recipe(0, 7, 3, 1150, 0, 1), 15,
                                 1, "mpeg1video", "30000/1001", true},
                      SystemCase{"mpeg2_vbr", SystemType::Mpeg2, recipe(1, 7, 3, 4000, 1, 0), 30000,
                                 1001, "mpeg2video", "30000/1001", true},
                      SystemCase{"mpeg2_cbr", SystemType::Mpeg2, recipe(1, 7, 2, 3000, 0, 0), 25, 1,
                                 "mpeg2video", "25/1", true},
                      SystemCase{"mpeg2_video_only", SystemType::Mpeg2, recipe(1, 7, 3, 4000, 1, 1),
                                 30000, 1001, "mpeg2video", "30000/1001", false},
                      SystemCase{"dvd_vbr", SystemType::Dvd, recipe(1, 6, 3, 6000, 1, 0), 30000,
                                 1001, "mpeg2video", "30000/1001", true},
                      SystemCase{"dvd_cbr", SystemType::Dvd, recipe(1, 6, 2, 6000, 0, 0), 25, 1,
                                 "mpeg2video", "25/1", true},
                      // A disc takes only program streams: a DVD without audio is one too.
                      SystemCase{"dvd_video_only", SystemType::Dvd, recipe(1, 6, 3, 6000, 0, 1),
                                 30000, 1001, "mpeg2video", "30000/1001", true}),
    [](const ::testing::TestParamInfo<SystemCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
}  // namespace zentrova::system_test
