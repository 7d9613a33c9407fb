// The source probe: its log transcript, the order of its checks, the audio checks that never
// fail it, and the suggested bit rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/source_probe.h"
#include "avi_test_util.h"

namespace zentrova {
namespace {

using avi_test::TempDir;
using avi_test::write_fixture;

// Keeps every log line and error text in order, so tests can compare whole transcripts; progress
// is dropped.
class RecordingReporter final : public Reporter {
  public:
    void error(std::string_view text) override { errors.emplace_back(text); }
    void log(std::string_view text) override { lines.emplace_back(text); }
    void progress(int) override {}
    std::vector<std::string> lines;
    std::vector<std::string> errors;
};

// Returns lines from index from to the end, clamping from to the size: with 10 lines, from 7 gives
// the last 3. Callers pass size - k, which as size_t wraps to a huge value when fewer than k lines
// exist. The clamp then returns an empty vector, the comparison fails, and nothing is read out of
// range.
std::vector<std::string> tail(const std::vector<std::string>& lines, size_t from) {
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
}

// A small uncompressed source without audio. Its default frame rate shows as 25.00 fps in the
// transcripts below.
avigen::AviDesc small_desc() {
    avigen::AviDesc d;
    d.video.width = 64;
    d.video.height = 48;
    d.video.frames = 10;
    return d;
}

TEST(SourceProbe, GoodFileTranscriptAndRecord) {
    TempDir dir;
    avigen::AviDesc d;
    d.video.width = 352;
    d.video.height = 240;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 95;
    d.audio.enabled = true;
    const std::string path = write_fixture(dir, "good.avi", d);
    RecordingReporter rep;
    SourceProbe probe;
    ASSERT_TRUE(probe_source(path, probe, rep));
    const std::vector<std::string> expected = {
        " ",
        "AVI file :",
        "   " + path,
        " ",
        "Video :",
        "   Width = 352",
        "   Height = 240",
        "   FPS = 29.97",
        "   Bits per pixel = 24",
        "   Total Video Frames = 95",
        "   Length = 3 sec",
        " ",
        "Audio :",
        "   Channels = 2",
        "   Sample rate = 44.100 KHz",
        "   Bits per sample = 16",
        " ",
    };
    EXPECT_EQ(rep.lines, expected);
    EXPECT_TRUE(rep.errors.empty());
    EXPECT_EQ(probe.width, 352u);
    EXPECT_EQ(probe.height, 240u);
    EXPECT_EQ(probe.bits_per_pixel, 24);
    EXPECT_EQ(probe.length_frames, 95u);
    EXPECT_FLOAT_EQ(probe.frame_rate, 30000.0f / 1001.0f);
    EXPECT_EQ(probe.has_usable_audio, 1);
    EXPECT_EQ(probe.is_stereo, 1);
    EXPECT_EQ(probe.channels, 2u);
    EXPECT_EQ(probe.sample_rate, 44100u);
    EXPECT_EQ(probe.bits_per_sample, 16u);
    // This is the same 1533 that suggest_video_kbps gives for 352x240 at 29.97 fps in the next
    // test.
    EXPECT_EQ(probe.suggested_video_kbps, 1533);
}

// Fixes the values for three common sizes, then checks the rules. Rates below 10 fps count as 10,
// a huge rate never yields a negative value, and larger pictures give strictly larger rates under
// a cap.
TEST(SourceProbe, SuggestedBitRate) {
    EXPECT_EQ(suggest_video_kbps(352, 240, 30000.0f / 1001.0f), 1533);
    EXPECT_EQ(suggest_video_kbps(320, 240, 15.0f), 1160);
    EXPECT_EQ(suggest_video_kbps(720, 480, 30000.0f / 1001.0f), 4805);
    // Below 10 fps the rate is scaled up to 10 fps: 320x240 at 5 fps as at 10 fps.
    EXPECT_EQ(suggest_video_kbps(320, 240, 5.0f), suggest_video_kbps(320, 240, 10.0f));
    // Absurd frame rates saturate instead of overflowing.
    EXPECT_GE(suggest_video_kbps(320, 240, 4.0e9f), 0);
    // Large pictures get more, never a negative or shrinking rate (HD once got -29483).
    int32_t previous = 0;
    // The sizes rise in pixel count, from 414 720 for 720x576 to 12 000 000 for 4000x3000, each at
    // 25 fps, and each result must exceed the one before.
    for (const auto& [w, h] :
         {std::pair{720u, 576u}, std::pair{1024u, 576u}, std::pair{1280u, 720u},
          std::pair{1920u, 1080u}, std::pair{4000u, 3000u}}) {
        const int32_t kbps = suggest_video_kbps(w, h, 25.0f);
        EXPECT_GT(kbps, previous) << w << "x" << h;
        EXPECT_LT(kbps, 104857) << w << "x" << h;  // below the MPEG-1 bit-rate field's limit
        previous = kbps;
    }
}

// Sizes up to 4095 are accepted, and 4096 in either direction is refused. An accepted file's log
// ends with a blank line. A refused one ends with the refusal after the bits-per-pixel line and a
// blank, so the size check comes after the depth is known.
TEST(SourceProbe, WidthAndHeightLimits) {
    TempDir dir;
    struct Case {
        uint32_t width, height;
        bool accepted;
        const char* last_line;
    };
    const Case cases[] = {
        {4095, 8, true, " "},
        {4096, 8, false, "    Horizontal width must < 4096!"},
        {8, 4095, true, " "},
        {8, 4096, false, "    Verical height must be < 4096!"},
    };
    for (const Case& c : cases) {
        avigen::AviDesc d;
        d.video.width = c.width;
        d.video.height = c.height;
        d.video.frames = 1;
        // Each fixture is named by its size, so the cases do not share a file.
        const std::string path = write_fixture(
            dir, std::to_string(c.width) + "x" + std::to_string(c.height) + ".avi", d);
        RecordingReporter rep;
        SourceProbe probe;
        EXPECT_EQ(probe_source(path, probe, rep), c.accepted) << c.width << "x" << c.height;
        ASSERT_FALSE(rep.lines.empty());
        EXPECT_EQ(rep.lines.back(), c.last_line) << c.width << "x" << c.height;
        if (!c.accepted) {
            EXPECT_EQ(rep.lines[rep.lines.size() - 2], " ");
            EXPECT_EQ(rep.lines[rep.lines.size() - 3], "   Bits per pixel = 24");
        }
    }
}

// Frames 0..2 hold no picture, so the depth must come from frame 3, which is 16-bit. The empty
// frames still count toward the 10.
TEST(SourceProbe, FirstDecodableFrameGivesTheDepth) {
    TempDir dir;
    avigen::AviDesc d = small_desc();
    d.video.depth = 16;
    d.video.empty_leading_frames = 3;  // frames 0..2 have no picture, frame 3 does
    RecordingReporter rep;
    SourceProbe probe;
    ASSERT_TRUE(probe_source(write_fixture(dir, "late.avi", d), probe, rep));
    EXPECT_EQ(probe.bits_per_pixel, 16);
    EXPECT_EQ(probe.length_frames, 10u);
}

// A cvid source has no decoder here, so the probe fails right after the FPS line. The reason names
// both the file and the coding.
TEST(SourceProbe, NoDecodableFrame) {
    TempDir dir;
    avigen::AviDesc d = small_desc();
    d.video.compression = avigen::fourcc("cvid");
    RecordingReporter rep;
    SourceProbe probe;
    std::string reason;
    EXPECT_FALSE(probe_source_with_reason(write_fixture(dir, "cvid.avi", d), probe, rep, reason));
    ASSERT_GE(rep.lines.size(), 2u);
    EXPECT_EQ(
        tail(rep.lines, rep.lines.size() - 3),
        (std::vector<std::string>{"   FPS = 25.00", " ", "    Could not retrieve video details!"}));
    EXPECT_NE(reason.find("cvid.avi"), std::string::npos) << reason;
    EXPECT_NE(reason.find("'cvid'"), std::string::npos) << reason;
}

TEST(SourceProbe, NamesTheDecoderOfCodedPictures) {
    // Coded pictures: the decoder is named after the frame rate and the frames come out at
    // 24 bits; uncompressed ones name none (their transcript stays as it was).
    struct Case {
        uint32_t code;
        const char* line;
        const char* fields;
    };
    for (const Case& c :
         {Case{avigen::fourcc("YUY2"), "   Decoder = raw YUV 4:2:2 'YUY2'",
               "   Field order = unknown"},
          Case{avigen::fourcc("I420"), "   Decoder = raw YUV 4:2:0 'I420'",
               "   Field order = unknown"},
          Case{avigen::fourcc("MJPG"), "   Decoder = Motion-JPEG 'MJPG' (libjpeg-turbo)",
               "   Field order = unknown"}}) {
        // Each case gets a fresh directory, since every case writes coded.avi.
        TempDir dir;
        avigen::AviDesc d = small_desc();
        d.video.compression = c.code;
        RecordingReporter rep;
        SourceProbe probe;
        std::string reason;
        ASSERT_TRUE(
            probe_source_with_reason(write_fixture(dir, "coded.avi", d), probe, rep, reason))
            << reason;
        // The decoder and field-order lines follow the FPS line directly and come before the
        // depth, which is 24 for all three codings.
        const auto at = std::find(rep.lines.begin(), rep.lines.end(), "   FPS = 25.00");
        ASSERT_NE(at, rep.lines.end());
        ASSERT_NE(at + 1, rep.lines.end());
        EXPECT_EQ(*(at + 1), c.line);
        EXPECT_EQ(*(at + 2), c.fields);
        EXPECT_EQ(*(at + 3), "   Bits per pixel = 24");
        EXPECT_EQ(probe.bits_per_pixel, 24);
        EXPECT_EQ(probe.length_frames, 10u);
    }
    // An uncompressed source built from small_desc unchanged must print no line starting with the
    // decoder label.
    TempDir dir;
    RecordingReporter rep;
    SourceProbe probe;
    std::string reason;
    ASSERT_TRUE(
        probe_source_with_reason(write_fixture(dir, "rgb.avi", small_desc()), probe, rep, reason));
    for (const std::string& line : rep.lines) EXPECT_NE(line.rfind("   Decoder = ", 0), 0u);
}

// Each case varies the source audio. The probe must succeed every time, while has_usable_audio and
// is_stereo follow the case. Accepted rates run from 11025 Hz (mono8) to 96000 Hz (96k24), and
// 8000 and 192000 Hz are refused with a log line and a warning. is_stereo stays 1 for the refused
// 192 kHz stereo source but is 0 for the undecodable 0x161 one.
TEST(SourceProbe, AudioChecksNeverFailTheProbe) {
    TempDir dir;
    struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels, bits, tag;
        int usable, stereo;
        std::vector<std::string> audio_lines;  // after "Audio :"
    };
    // The sample-rate line pads the kHz value to six characters, as in ' 8.000' and '44.100',
    // while '192.000' needs seven.
    const std::vector<Case> cases = {
        // Rates other than the target's go through the sample-rate converter.
        {"48k",
         48000,
         2,
         16,
         1,
         1,
         1,
         {"   Channels = 2", "   Sample rate = 48.000 KHz", "   Bits per sample = 16"}},
        {"96k24",
         96000,
         2,
         24,
         1,
         1,
         1,
         {"   Channels = 2", "   Sample rate = 96.000 KHz", "   Bits per sample = 24"}},
        {"8k",
         8000,
         1,
         16,
         1,
         0,
         0,
         {"   Channels = 1", "   Sample rate =  8.000 KHz", "   Bits per sample = 16", " ",
          "    Input avi audio sample rate must be between 11.025 and 96 kHz!",
          "warning: the source audio (PCM, 8000 Hz, 16-bit, 1 channel) is not used: the sample "
          "rate must be between 11025 and 96000 Hz; the output has no audio"}},
        {"192k",
         192000,
         2,
         16,
         1,
         0,
         1,
         {"   Channels = 2", "   Sample rate = 192.000 KHz", "   Bits per sample = 16", " ",
          "    Input avi audio sample rate must be between 11.025 and 96 kHz!",
          "warning: the source audio (PCM, 192000 Hz, 16-bit, 2 channels) is not used: the "
          "sample rate must be between 11025 and 96000 Hz; the output has no audio"}},
        // More channels are downmixed to stereo.
        {"six",
         44100,
         6,
         16,
         1,
         1,
         1,
         {"   Channels = 6", "   Sample rate = 44.100 KHz", "   Bits per sample = 16",
          "   Decoder = PCM 16-bit, 6 channels downmixed to stereo"}},
        {"mono8",
         11025,
         1,
         8,
         1,
         1,
         0,
         {"   Channels = 1", "   Sample rate = 11.025 KHz", "   Bits per sample = 8"}},
        // A coding with a decoder is taken; one without is named in the warning.
        {"mp3tag",
         44100,
         2,
         16,
         0x55,
         1,
         1,
         {"   Channels = 2", "   Sample rate = 44.100 KHz", "   Bits per sample = 16",
          "   Decoder = MPEG audio Layer 3 (libmpg123)"}},
        {"wmatag",
         44100,
         2,
         16,
         0x161,
         0,
         0,
         {"   Channels = 2", "   Sample rate = 44.100 KHz", "   Bits per sample = 16", " ",
          "    Input avi audio cannot be decoded: audio of format 0x0161 needs a decoder this "
          "program does not have!",
          "warning: the source audio (format 0x0161, 44100 Hz, 16-bit, 2 channels) is not used: "
          "audio of format 0x0161 needs a decoder this program does not have; the output has no "
          "audio"}},
    };
    for (const Case& c : cases) {
        avigen::AviDesc d = small_desc();
        d.audio.enabled = true;
        d.audio.sample_rate = c.rate;
        d.audio.channels = c.channels;
        d.audio.bits = c.bits;
        d.audio.format_tag = c.tag;
        RecordingReporter rep;
        SourceProbe probe;
        // The probe result must be true even when the audio is refused.
        ASSERT_TRUE(probe_source(write_fixture(dir, std::string(c.name) + ".avi", d), probe, rep))
            << c.name;
        EXPECT_EQ(probe.has_usable_audio, c.usable) << c.name;
        EXPECT_EQ(probe.is_stereo, c.stereo) << c.name;
        // The expected end of the log is a blank, the heading, the case's lines and a closing
        // blank; tail cuts the log to that many lines.
        std::vector<std::string> expected = {" ", "Audio :"};
        expected.insert(expected.end(), c.audio_lines.begin(), c.audio_lines.end());
        expected.push_back(" ");
        EXPECT_EQ(tail(rep.lines, rep.lines.size() - expected.size()), expected) << c.name;
        // The record's audio fields are only checked for audio that is used.
        if (c.usable) {
            EXPECT_EQ(probe.channels, c.channels);
            EXPECT_EQ(probe.sample_rate, c.rate);
            EXPECT_EQ(probe.bits_per_sample, c.bits);
        }
    }
}

// The record starts with both audio flags set to 1. Both must end at 0, and the last six lines
// must report the missing stream as a refusal followed by a warning.
TEST(SourceProbe, NoAudioStream) {
    TempDir dir;
    RecordingReporter rep;
    SourceProbe probe;
    probe.has_usable_audio = 1;  // left over from an earlier probe
    probe.is_stereo = 1;
    ASSERT_TRUE(probe_source(write_fixture(dir, "silent.avi", small_desc()), probe, rep));
    EXPECT_EQ(probe.has_usable_audio, 0);
    EXPECT_EQ(probe.is_stereo, 0);
    EXPECT_EQ(tail(rep.lines, rep.lines.size() - 6),
              (std::vector<std::string>{" ", "Audio :", " ", "    Could not open avi audio stream!",
                                        "warning: the source has no audio stream; the output has "
                                        "no audio",
                                        " "}));
}

// Three sources are refused before any video detail: a missing path, a text file, and an AVI whose
// stream type has been changed. Each log is exactly four lines, the header and the failure, and
// each reason begins with the path.
TEST(SourceProbe, FilesThatAreNotSources) {
    TempDir dir;
    const std::string missing = dir.file("missing.avi");
    const std::string text = dir.file("notes.avi");
    std::ofstream(text) << "this is not a video\n";
    // An AVI whose only picture stream is not a video stream.
    avigen::AviDesc d = small_desc();
    std::vector<uint8_t> bytes = avigen::build_avi(d);
    const std::string vids = "vids";
    // The first 'vids' in the built bytes is overwritten with 'iavs'. The expected message shows
    // the file is still taken as AVI but offers no video stream.
    auto at = std::search(bytes.begin(), bytes.end(), vids.begin(), vids.end());
    ASSERT_NE(at, bytes.end());
    std::copy_n("iavs", 4, at);
    const std::string no_video = dir.file("novideo.avi");
    std::ofstream(no_video, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    struct Case {
        std::string path, last_line;
    };
    const Case cases[] = {
        {missing, "    Could not open filename " + missing + "!"},
        {text, "    " + text + " does not appear to be an AVI file!"},
        {no_video, "    Could not retrieve video stream from " + no_video + "!"},
    };
    for (const Case& c : cases) {
        RecordingReporter rep;
        SourceProbe probe;
        std::string reason;
        EXPECT_FALSE(probe_source_with_reason(c.path, probe, rep, reason));
        EXPECT_EQ(rep.lines,
                  (std::vector<std::string>{" ", "AVI file :", "   " + c.path, c.last_line}));
        EXPECT_EQ(reason.rfind(c.path, 0), 0u) << reason;  // the reason names the file
    }
}

// At 1/3 fps the probe refuses after the depth line, and the message gives the rate to two
// decimals, 0.33.
TEST(SourceProbe, FrameRateRoundingToZeroIsRefused) {
    TempDir dir;
    avigen::AviDesc d = small_desc();
    d.video.rate = 1;
    d.video.scale = 3;  // 0.33 fps
    RecordingReporter rep;
    SourceProbe probe;
    EXPECT_FALSE(probe_source(write_fixture(dir, "slow.avi", d), probe, rep));
    EXPECT_EQ(tail(rep.lines, rep.lines.size() - 3),
              (std::vector<std::string>{
                  "   Bits per pixel = 24", " ",
                  "    Frame rate must be at least 0.5 fps!, this file is 0.33 fps!"}));
    // Half a frame per second rounds to 1 and is accepted.
    d.video.rate = 1;
    d.video.scale = 2;
    // A fresh reporter lets the second run's lines be read alone; the record is reused.
    RecordingReporter rep2;
    ASSERT_TRUE(probe_source(write_fixture(dir, "half.avi", d), probe, rep2));
    // The length uses the rounded rate: 10 frames at 1 fps give 10 sec, where 0.5 fps would give
    // 20.
    EXPECT_NE(std::find(rep2.lines.begin(), rep2.lines.end(), "   Length = 10 sec"),
              rep2.lines.end());
}

// Counts this process's open descriptors by listing /proc/self/fd, so it works only where that
// directory exists, as on Linux.
size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Three probes of a file with audio must leave the descriptor count where it was, so neither the
// video reading nor the audio reading leaves the file open.
TEST(SourceProbe, ClosesWhatItOpened) {
    TempDir dir;
    avigen::AviDesc d = small_desc();
    d.audio.enabled = true;
    const std::string path = write_fixture(dir, "close.avi", d);
    NullReporter quiet;
    SourceProbe probe;
    const size_t before = open_descriptors();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(probe_source(path, probe, quiet));
    EXPECT_EQ(open_descriptors(), before);
    std::filesystem::remove(path);  // nothing holds it
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// A file cut short opens and encodes what it holds; the probe says how much is missing.
TEST(SourceProbe, FileCutShortIsNamedWithItsFrameCounts) {
    // Each case builds the file in memory, keeps a share of its bytes and writes it out. The cut
    // files must still probe successfully, but with fewer than 20 frames and a warning.
    struct Case {
        const char* name;
        bool open_dml;
        double kept;  // share of the file's bytes kept
        bool warned;
    };
    const Case cases[] = {
        {"whole", false, 1.0, false},
        {"cut", false, 0.6, true},
        // Several RIFF parts: the stream header counts the first part only, 'dmlh' all.
        {"odml_whole", true, 1.0, false},
        {"odml_cut", true, 0.6, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        avigen::AviDesc d = small_desc();
        d.video.frames = 20;
        d.open_dml = c.open_dml;
        // Five frames per part spreads the 20 frames over several RIFF parts.
        d.frames_per_part = c.open_dml ? 5 : 0;
        std::vector<uint8_t> bytes = avigen::build_avi(d);
        // The cut is a share of the byte count, truncated toward zero: 0.6 of a 10 000-byte file
        // keeps 6 000 bytes.
        bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.kept));
        const std::string path = dir.file(std::string(c.name) + ".avi");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        RecordingReporter rep;
        SourceProbe probe;
        ASSERT_TRUE(probe_source(path, probe, rep)) << c.name;
        // small_desc has no audio, so every log here holds the unindented 'warning: the source has
        // no audio stream' line. The three-space prefix keeps that line from matching.
        const auto warning = std::find_if(rep.lines.begin(), rep.lines.end(), [](const auto& l) {
            return l.rfind("   warning: ", 0) == 0;
        });
        EXPECT_EQ(warning != rep.lines.end(), c.warned) << c.name;
        // A reason is recorded exactly when the warning is printed.
        EXPECT_EQ(probe.missing_frames_reason.empty(), !c.warned) << c.name;
        if (c.warned) {
            EXPECT_LT(probe.length_frames, 20u) << c.name;
            // The reason must state the frames found against the 20 written, using the same count
            // as length_frames.
            EXPECT_NE(
                probe.missing_frames_reason.find("holds " + std::to_string(probe.length_frames) +
                                                 " of the 20 video frames"),
                std::string::npos)
                << probe.missing_frames_reason;
        }
    }
}

}  // namespace
}  // namespace zentrova
