// DVD and Video CD files made as a user makes them (`zentrova-cli encode`) go through the
// disc authoring tools without a single warning: dvdauthor builds a title set from every DVD
// file, vcdimager a Video CD image from every Video CD file. Every variable-rate stream
// keeps the rate its headers state: its buffer replayed at that rate never runs dry and no
// second holds more.

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "avigen/avi_writer.h"
#include "support/authoring/authoring_tools.h"
#include "support/mux/stream_rules.h"
#include "support/process_scratch_dir.h"
#include "support/shell_command.h"
#include "verify/program_stream_walker.h"
#include "verify/vbv_replay.h"

namespace zentrova::testing {
namespace {

enum class Disc { dvd, video_cd };
enum class Audio { none, stereo_16bit_44k, mono_8bit_22k, stereo_24bit_48k };
enum class Picture { avigen, grainy };  // grainy: detailed moving noise, far above the ceiling

struct AuthoringCase {
    const char* name;
    Disc disc;
    const char* flags;  // after `encode SRC -o OUT --yes`
    uint32_t width, height, rate, scale, frames;
    Audio audio;
    Picture picture;
};

const AuthoringCase kCases[] = {
    {"DvdVbr2997VideoOnly", Disc::dvd, "--preset dvd", 720, 480, 30000, 1001, 45, Audio::none,
     Picture::avigen},
    {"DvdVbr25VideoOnly", Disc::dvd, "--preset dvd", 720, 576, 25, 1, 40, Audio::none,
     Picture::avigen},
    {"DvdCbr2997VideoOnly", Disc::dvd, "--preset dvd --no-vbr", 720, 480, 30000, 1001, 45,
     Audio::none, Picture::avigen},
    {"DvdVbrCeilingVideoOnly", Disc::dvd, "--preset dvd", 720, 480, 30000, 1001, 75, Audio::none,
     Picture::grainy},
    {"Dvd48kHz24BitSource", Disc::dvd, "--preset dvd", 720, 480, 30000, 1001, 45,
     Audio::stereo_24bit_48k, Picture::avigen},
    {"DvdVbr2997WithAudio", Disc::dvd, "--preset dvd", 720, 480, 30000, 1001, 45,
     Audio::stereo_16bit_44k, Picture::avigen},
    {"DvdCbr25WithAudio", Disc::dvd, "--preset dvd --no-vbr", 720, 576, 25, 1, 40,
     Audio::stereo_16bit_44k, Picture::avigen},
    {"DvdLpcm2997", Disc::dvd, "--preset dvd --dvd-audio lpcm", 720, 480, 30000, 1001, 45,
     Audio::stereo_16bit_44k, Picture::avigen},
    {"DvdMono8BitSource", Disc::dvd, "--preset dvd", 720, 480, 30000, 1001, 45,
     Audio::mono_8bit_22k, Picture::avigen},
    // Film and web rates are converted to the disc's rate; other sizes scaled into its frame.
    {"DvdFrom23976Film", Disc::dvd, "--preset dvd", 720, 480, 24000, 1001, 36,
     Audio::stereo_16bit_44k, Picture::avigen},
    {"DvdScaledFrom1280x720", Disc::dvd, "--preset dvd --scale fit", 1280, 720, 25, 1, 30,
     Audio::stereo_16bit_44k, Picture::avigen},
    {"VideoCd2997", Disc::video_cd, "--preset vcd", 352, 240, 30000, 1001, 45,
     Audio::stereo_16bit_44k, Picture::avigen},
    {"VideoCd25", Disc::video_cd, "--preset vcd", 352, 288, 25, 1, 40, Audio::stereo_16bit_44k,
     Picture::avigen},
    {"VideoCdScaledFrom640x480", Disc::video_cd, "--preset vcd --scale fit", 640, 480, 30000, 1001,
     40, Audio::stereo_16bit_44k, Picture::avigen},
};

std::string work_dir() {
    static const std::string dir = process_scratch_dir("zentrova_authoring").string();
    return dir;
}

// The source: avigen pictures and audio, or (grainy) a detailed noise picture that ffmpeg
// writes as an uncompressed test input.
bool write_source(const AuthoringCase& c, const std::string& path) {
    if (c.picture == Picture::grainy) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string rate = std::to_string(c.rate) + "/" + std::to_string(c.scale);
        const CommandOutput o = run_command(
            "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "
            "'testsrc2=s=" +
            size + ":r=" + rate + ",noise=alls=25:allf=t+u:all_seed=5' -frames:v " +
            std::to_string(c.frames) + " -c:v rawvideo -pix_fmt bgr24 '" + path + "'");
        return o.status == 0;
    }
    avigen::AviDesc d;
    d.video.width = c.width;
    d.video.height = c.height;
    d.video.rate = c.rate;
    d.video.scale = c.scale;
    d.video.frames = c.frames;
    d.audio.enabled = c.audio != Audio::none;
    if (c.audio == Audio::mono_8bit_22k) {
        d.audio.channels = 1;
        d.audio.bits = 8;
        d.audio.sample_rate = 22050;
    } else if (c.audio == Audio::stereo_24bit_48k) {
        // avigen writes 8 or 16-bit samples; the header says 24 bits, which is what the
        // encoder judges the audio by.
        d.audio.sample_rate = 48000;
    }
    if (!avigen::write_avi(d, path).ok) return false;
    if (c.audio == Audio::stereo_24bit_48k) {
        // Patch wBitsPerSample of the audio format record to 24.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        if (f == nullptr) return false;
        std::vector<uint8_t> head(4096);
        head.resize(std::fread(head.data(), 1, head.size(), f));
        bool patched = false;
        for (size_t i = 0; i + 24 < head.size(); ++i) {
            if (head[i] == 'a' && head[i + 1] == 'u' && head[i + 2] == 'd' && head[i + 3] == 's') {
                for (size_t j = i; j + 24 < head.size(); ++j) {
                    if (head[j] == 's' && head[j + 1] == 't' && head[j + 2] == 'r' &&
                        head[j + 3] == 'f') {
                        std::fseek(f, static_cast<long>(j + 8 + 14), SEEK_SET);
                        const uint8_t bits[2] = {24, 0};
                        patched = std::fwrite(bits, 1, 2, f) == 2;
                        break;
                    }
                }
                break;
            }
        }
        std::fclose(f);
        return patched;
    }
    return true;
}

class Authoring : public ::testing::TestWithParam<AuthoringCase> {};

TEST_P(Authoring, ToolsTakeTheFileWithoutAWarning) {
    const AuthoringCase& c = GetParam();
    const std::string dir = work_dir() + "/" + c.name;
    std::filesystem::create_directories(dir);
    const std::string source = dir + "/source.avi";
    const std::string target = dir + "/target.mpg";
    ASSERT_TRUE(write_source(c, source));

    const CommandOutput encoded = run_command(
        "HOME='" + dir + "' ZENTROVA_CONFIG_DIR='" + dir + "' TMP='" + dir +
        "' '" ZENTROVA_CLI_PATH "' encode '" + source + "' -o '" + target + "' --yes " + c.flags);
    ASSERT_EQ(encoded.status, 0) << encoded.text;
    if (c.audio == Audio::none) {
        EXPECT_NE(encoded.text.find("\nwarning: the source has no audio stream"), std::string::npos)
            << encoded.text;
    }

    const std::vector<uint8_t> bytes = [&] {
        std::FILE* f = std::fopen(target.c_str(), "rb");
        std::vector<uint8_t> b;
        if (f == nullptr) return b;
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            b.insert(b.end(), buffer, buffer + n);
        std::fclose(f);
        return b;
    }();
    ASSERT_GE(bytes.size(), 4u);
    // A disc file is a program or system stream (a pack start code first), audio or not.
    EXPECT_EQ(bytes[3], 0xBA) << "not a program stream";

    const std::vector<std::string> complaints =
        c.disc == Disc::dvd ? dvdauthor_complaints(target, dir, c.rate == 25)
                            : vcdimager_complaints(target, dir);
    std::string all;
    for (const std::string& line : complaints) all += line + "\n";
    EXPECT_TRUE(complaints.empty()) << all;

    // The video stream keeps the rate and buffer its headers state.
    const WalkedStream walked = walk_program_stream(bytes);
    ASSERT_EQ(walked.error, "");
    expect_std_buffers_kept(walked, bytes);
    const auto video = walked.payloads.find(0xE0);
    ASSERT_NE(video, walked.payloads.end());
    const StatedRate stated = stated_rate(video->second);
    ASSERT_TRUE(stated.found);
    const std::vector<uint64_t> pictures = picture_sizes_in_bits(video->second);
    // Discs code 25 fps for PAL material and 29.97 for everything else; other source rates
    // are converted, so the video lasts as long as the source to within one picture.
    const double source_rate = static_cast<double>(c.rate) / c.scale;
    const double frame_rate = std::abs(source_rate - 25.0) < 0.5 ? 25.0 : 30000.0 / 1001.0;
    EXPECT_NEAR(static_cast<double>(pictures.size()), c.frames * frame_rate / source_rate, 1.0);
    const double rate = static_cast<double>(stated.bit_rate_value) * 400.0;
    const BufferReplay replay = replay_variable_rate_buffer(
        pictures, rate, stated.vbv_buffer_size_value * 16384.0, frame_rate);
    const uint64_t peak = peak_window_bits(pictures, static_cast<int>(frame_rate + 0.5));
    const bool variable =
        std::string(c.flags).find("--no-vbr") == std::string::npos && c.disc == Disc::dvd;
    if (variable) {
        EXPECT_EQ(replay.underflows, 0) << "first at picture " << replay.first_underflow;
        EXPECT_LE(static_cast<double>(peak), rate);
    }
    uint64_t total = 0;
    for (uint64_t p : pictures) total += p;
    std::printf(
        "[ %-24s ] stated %.0f bit/s, mean %.0f bit/s, peak second %llu bits, buffer "
        "underflows %d\n",
        c.name, rate, static_cast<double>(total) * frame_rate / pictures.size(),
        static_cast<unsigned long long>(peak), replay.underflows);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Discs, Authoring, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AuthoringCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace zentrova::testing
