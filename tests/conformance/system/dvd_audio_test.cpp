// DVD audio through the whole pipeline: LPCM that ffmpeg decodes back to the source's
// samples exactly, and DVDs with LPCM or 48 kHz Layer II that dvdauthor builds a title set
// from without a warning or an error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "avigen/avi_writer.h"
#include "avigen/test_content.h"
#include "decoder_runs.h"
#include "support/mux/stream_rules.h"
#include "support/required_tool.h"
#include "system_job.h"

namespace zentrova::system_test {
namespace {

namespace fs = std::filesystem;

using zentrova::testing_support::require_tool;

// Gives each test its own temporary folder and a helper that encodes a DVD from an avigen source
// into that folder.
class DvdAudioJobs : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and different tests from sharing a
        // folder.
        dir_ = fs::temp_directory_path() /
               ("zentrova_dvd_audio_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A failed test leaves its folder behind, so the files can be examined.
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A DVD (29.97 fps, 352x240) of `desc`'s source with the given DVD audio.
    JobOutcome encode(avigen::AviDesc desc, zentrova::DvdAudio audio, const std::string& name,
                      int32_t vbr = 1) {
        // The picture size and frame rate are forced here, so the caller's desc only sets the
        // length and the audio.
        desc.video.width = 352;
        desc.video.height = 240;
        desc.video.rate = 30000;
        desc.video.scale = 1001;
        const std::string source = (dir_ / (name + ".avi")).string();
        // ASSERT_* works only in a void function, so a failed write is just recorded and the job
        // still runs.
        EXPECT_TRUE(avigen::write_avi(desc, source).ok);
        JobRecipe recipe;
        // Family 1 with slot 6 is the same pair the system stream cases use for their DVD jobs.
        recipe.family = 1;
        recipe.slot = 6;
        recipe.frame_rate_index = 3;  // 29.97
        recipe.video_kbps = 6000;
        recipe.vbr = vbr;
        Preferences prefs;
        prefs.dvd_audio = audio;
        return run_job(make_job(recipe, desc, source, target(name)), dir_, prefs);
    }
    std::string target(const std::string& name) const { return (dir_ / (name + ".mpg")).string(); }

    fs::path dir_;
};

// The lines of `text` that dvdauthor uses for its warnings and errors.
std::string warnings_and_errors(const std::string& text) {
    // A line is matched by substring, so ERR also catches ERROR. A line holding both words is kept
    // once.
    std::istringstream in(text);
    std::string line, found;
    while (std::getline(in, line))
        if (line.find("WARN") != std::string::npos || line.find("ERR") != std::string::npos)
            found += line + "\n";
    return found;
}

// dvdauthor builds a title set from the file, then the table of contents.
std::string dvdauthor_complaints(const std::string& mpg, const fs::path& dir) {
    const fs::path out = dir / "dvd";
    // Removing earlier output first keeps old files from satisfying the existence checks below.
    fs::remove_all(out);
    const std::string env = "VIDEO_FORMAT=NTSC ";
    // -t adds the file as a title set, and -T then writes the table of contents into the same
    // folder. VIDEO_FORMAT=NTSC is set in each command's environment, which matches the 29.97 fps
    // source.
    const std::string title =
        run_command(env + "dvdauthor -o '" + out.string() + "' -t '" + mpg + "' 2>&1");
    const std::string toc = run_command(env + "dvdauthor -o '" + out.string() + "' -T 2>&1");
    // The VOB and the IFO show that each step produced output. If either is missing, that step's
    // log is printed.
    EXPECT_TRUE(fs::exists(out / "VIDEO_TS" / "VTS_01_1.VOB")) << title;
    EXPECT_TRUE(fs::exists(out / "VIDEO_TS" / "VIDEO_TS.IFO")) << toc;
    return warnings_and_errors(title + toc);
}

TEST_F(DvdAudioJobs, LpcmDecodesToTheSourceSamplesExactly) {
    // A missing tool ends the test here.
    if (!require_tool("ffmpeg") || !require_tool("ffprobe")) return;
    avigen::AviDesc desc;
    desc.video.frames = 45;
    desc.audio.enabled = true;
    desc.audio.sample_rate = 48000;
    desc.audio.channels = 2;
    desc.audio.bits = 16;
    desc.audio.signal = avigen::AudioSignal::noise;
    const JobOutcome job = encode(desc, zentrova::DvdAudio::Lpcm, "lpcm");
    ASSERT_EQ(job.status, "Done") << (job.errors.empty() ? "" : job.errors.front());
    EXPECT_TRUE(job.left_behind.empty());

    // The program stream carries the LPCM whole, in packets that keep every rule.
    zentrova::testing::ExpectedStreams expected;
    expected.type = SystemType::Dvd;
    expected.vbr = true;
    expected.lpcm = true;
    expected.video = job.video_stream;
    while (!expected.video.empty() && expected.video.back() == 0) expected.video.pop_back();
    expected.audio = job.audio_stream;
    zentrova::testing::expect_stream_rules(read_bytes(target("lpcm")), expected);

    const std::vector<ProbedStream> streams = probe_streams(target("lpcm"));
    const auto audio = std::find_if(streams.begin(), streams.end(), [](const ProbedStream& s) {
        return s.at("codec_type") == "audio";
    });
    ASSERT_NE(audio, streams.end());
    EXPECT_EQ(audio->at("codec_name"), "pcm_dvd");
    EXPECT_EQ(audio->at("sample_rate"), "48000");
    EXPECT_EQ(audio->at("channels"), "2");

    const std::string decoded = (dir_ / "decoded.raw").string();
    run_command("ffmpeg -nostdin -v error -i '" + target("lpcm") + "' -map 0:a -f s16le -y '" +
                decoded + "' 2>&1");
    const std::vector<uint8_t> got = read_bytes(decoded);
    // 45 frames at 30000/1001 fps last 1.5015 s, so 45 * 48000 * 1001 / 30000 = 72072 sample
    // frames, which is 288288 bytes for two 16-bit channels. The intermediate product 2162160000
    // would overflow a 32-bit int, so the product is computed as unsigned long long.
    const uint64_t frames = 45ull * 48000 * 1001 / 30000;
    const std::vector<uint8_t> source = avigen::pcm_bytes(desc, 0, frames);
    // Sizes are checked first, so a length mismatch is reported on its own instead of as a byte
    // difference.
    ASSERT_EQ(got.size(), source.size());
    EXPECT_TRUE(got == source) << "decoded LPCM differs from the source";
}

// One authoring run: the source audio's rate, channels and bit depth, the DVD audio kind to write,
// and the vbr flag passed to the job.
struct AuthoringCase {
    const char* name;
    zentrova::DvdAudio audio;
    uint32_t rate;
    uint16_t channels, bits;
    int32_t vbr;
};

class DvdAuthoring : public DvdAudioJobs, public ::testing::WithParamInterface<AuthoringCase> {};

TEST_P(DvdAuthoring, DvdauthorBuildsATitleSetWithoutAWarning) {
    if (!require_tool("dvdauthor") || !require_tool("ffprobe")) return;
    const AuthoringCase& c = GetParam();
    avigen::AviDesc desc;
    desc.video.frames = 150;
    desc.audio.enabled = true;
    desc.audio.sample_rate = c.rate;
    desc.audio.channels = c.channels;
    desc.audio.bits = c.bits;
    desc.audio.signal = avigen::AudioSignal::sweep;
    const JobOutcome job = encode(desc, c.audio, c.name, c.vbr);
    ASSERT_EQ(job.status, "Done") << (job.errors.empty() ? "" : job.errors.front());
    const std::vector<ProbedStream> streams = probe_streams(target(c.name));
    const auto audio = std::find_if(streams.begin(), streams.end(), [](const ProbedStream& s) {
        return s.at("codec_type") == "audio";
    });
    ASSERT_NE(audio, streams.end());
    EXPECT_EQ(audio->at("codec_name"), c.audio == zentrova::DvdAudio::Lpcm ? "pcm_dvd" : "mp2");
    // Every case expects 48 kHz, whatever the source rate, since DVD-Video takes 48 kHz audio
    // only.
    EXPECT_EQ(audio->at("sample_rate"), "48000");
    // An empty result means neither dvdauthor run printed a WARN or ERR line.
    EXPECT_EQ(dvdauthor_complaints(target(c.name), dir_), "");
}

// The cases cover LPCM and Layer II, rates from 11025 to 96000 Hz, mono and stereo, 8 to 24 bits,
// and both vbr values. The name generator turns each case's name into its test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Audio, DvdAuthoring,
    ::testing::Values(AuthoringCase{"lpcm_48k", zentrova::DvdAudio::Lpcm, 48000, 2, 16, 1},
                      AuthoringCase{"lpcm_44k_cbr", zentrova::DvdAudio::Lpcm, 44100, 2, 16, 0},
                      AuthoringCase{"lpcm_mono_8bit", zentrova::DvdAudio::Lpcm, 22050, 1, 8, 1},
                      AuthoringCase{"mp2_44k", zentrova::DvdAudio::Layer2, 44100, 2, 16, 1},
                      AuthoringCase{"mp2_48k_cbr", zentrova::DvdAudio::Layer2, 48000, 2, 16, 0},
                      AuthoringCase{"mp2_mono_8bit", zentrova::DvdAudio::Layer2, 11025, 1, 8, 1},
                      AuthoringCase{"mp2_96k_24bit", zentrova::DvdAudio::Layer2, 96000, 2, 24, 1}),
    [](const ::testing::TestParamInfo<AuthoringCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zentrova::system_test
