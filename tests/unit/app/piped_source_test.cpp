// The spool of raw input: YUV4MPEG2 streams that are refused say why, and one that is taken
// becomes an AVI file the reader delivers frame for frame (the chroma of 4:4:4 averaged in
// pairs, full-range samples brought to studio range), with the WAVE sound beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/piped_source.h"
#include "avi/avi_file.h"

namespace zentrova {
namespace {

// Puts the process id in the name so test runs in separate processes do not write over each
// other's spool files in the shared temp folder.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("zentrova_spool_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// Feeds the text as the piped video stream; an empty wav means no sound file is given, and each
// call that leaves out `out` writes to the same out.avi.
SpoolResult spool(const std::string& y4m, const std::string& wav = {},
                  const std::string& out = temp_path("out.avi")) {
    std::istringstream in(y4m);
    return spool_piped_input(in, wav, out);
}

// A frame header followed by bytes all set to one value; for the 4x2 4:2:0 header below, 12 bytes
// are 8 luma plus 2 for each chroma plane, which is exactly one picture.
std::string frame(size_t bytes, uint8_t value) {
    return "FRAME\n" + std::string(bytes, static_cast<char>(value));
}

TEST(PipedSource, RefusalsSayWhy) {
    const std::string good = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\n";
    struct Case {
        std::string input;
        const char* message;
    };
    // Each input differs from a good one in one way. A 5-byte body is shorter than the 12 bytes a
    // picture needs, so the spool finds no picture. Frames are counted from 0, so 'frame 1' is the
    // second header.
    const std::vector<Case> cases = {
        {"RIFF....AVI ", "the video input is not YUV4MPEG2"},
        {"YUV4MPEG2 W4 H2 F25:1 C420p10\n" + frame(12, 0), "samples 'C420p10' are not taken"},
        {"YUV4MPEG2 W4 H2 C420\n" + frame(12, 0), "the frame rate is missing"},
        {"YUV4MPEG2 W0 H2 F25:1\n", "the picture size is missing or out of range"},
        {"YUV4MPEG2 W4 H2 F25:x\n", "bad frame rate 'F25:x'"},
        {good, "the input holds no picture"},
        {good + "FRAME\n" + std::string(5, 'a'), "the input holds no picture"},
        {good + frame(12, 0) + "GARBAGE\n", "frame 1 does not start with FRAME"},
    };
    for (const Case& c : cases) {
        const SpoolResult r = spool(c.input);
        // The expected message is streamed so that a failure shows which case broke.
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
    // The video is good but the sound path does not exist, so the error must name that file.
    const SpoolResult no_wave = spool(good + frame(12, 0), temp_path("missing.wav"));
    EXPECT_NE(no_wave.error.find("missing.wav: cannot be opened"), std::string::npos)
        << no_wave.error;
}

TEST(PipedSource, SpooledFramesAndSoundReadBack) {
    // Two 4:4:4 pictures of 4x2 in full range: luma 0 and 255, chroma pairs 0/255 averaged
    // to the middle; one second of WAVE sound at 8 kHz mono.
    std::string y4m = "YUV4MPEG2 W4 H2 F2:1 A1:1 Ib C444 XCOLORRANGE=FULL\n";
    // Each picture has 8 luma bytes, then U and V planes at full 4:4:4 size; each plane alternates
    // 0 and 255, so every pair averages to near 128, which is no colour.
    for (uint8_t luma : {0, 255}) {
        y4m += "FRAME\n" + std::string(8, static_cast<char>(luma));
        for (int plane = 0; plane < 2; ++plane)
            for (int i = 0; i < 8; ++i) y4m += static_cast<char>(i % 2 == 0 ? 0 : 255);
    }
    const std::string wav_path = temp_path("sound.wav");
    {
        std::ofstream wav(wav_path, std::ios::binary);
        // A 44-byte WAVE header; the samples that follow it are written separately.
        const uint8_t header[44] = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W',  'A',  'V',
                                    'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,    1,    0,
                                    1,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E, 0,    0,    2,
                                    0,   16,  0,    'd',  'a', 't', 'a',  0xFF, 0xFF, 0xFF, 0xFF};
        wav.write(reinterpret_cast<const char*>(header), sizeof header);
        // Writes 8000 16-bit samples whose low byte is i modulo 256 and whose high byte is 0, so
        // each sample can be checked by its index.
        for (int i = 0; i < 8000; ++i) wav.put(static_cast<char>(i)).put(0);
    }
    const std::string avi_path = temp_path("spooled.avi");
    const SpoolResult r = spool(y4m, wav_path, avi_path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.frames, 2u);
    // The description echoes the header: F2:1 gives 2:1, Ib gives bottom field first, and
    // XCOLORRANGE=FULL gives full range.
    EXPECT_EQ(r.description, "4x2 4:4:4 at 2:1, bottom field first, full range");

    auto opened = avi::AviFile::open(avi_path);
    ASSERT_TRUE(opened) << opened.error;
    avi::AviFile& file = *opened.file;
    // Spooled 4:4:4 comes back as 4:2:2 YUY2; with A1:1 square pixels, a 4x2 picture shows as 2:1.
    EXPECT_EQ(file.video_format(0)->decoder_name, "raw YUV 4:2:2 'YUY2'");
    EXPECT_EQ(file.video_format(0)->display_aspect_x, 2);
    EXPECT_EQ(file.video_format(0)->display_aspect_y, 1);
    EXPECT_EQ(file.stream_info(0).rate, 2u);
    EXPECT_EQ(file.info().length_frames, 2u);
    // Studio black and white, no colour: RGB 0 and 255 on every pixel.
    for (uint32_t n = 0; n < 2; ++n) {
        const avi::FrameResult f = file.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        // The first 12 bytes are the first four pixels at 3 bytes each; the tolerance of 1 allows
        // for rounding in the studio-range conversion.
        for (uint32_t x = 0; x < 4 * 3; ++x)
            EXPECT_NEAR(f.dib.pixels()[x], n == 0 ? 0 : 255, 1) << "frame " << n << " byte " << x;
    }
    EXPECT_EQ(file.stream_info(1).length, 8000u);
    std::vector<uint8_t> sound(16000);
    // The buffer holds 8000 frames of 2 bytes each; sample 300 starts at byte 600, and its low
    // byte must be 300 % 256 = 44.
    const avi::AudioReadResult a = file.read_audio(1, 0, 8000, sound.data(), sound.size());
    EXPECT_EQ(a.frames, 8000u);
    EXPECT_EQ(sound[2 * 300], static_cast<uint8_t>(300 % 256));
    std::filesystem::remove(wav_path);
    std::filesystem::remove(avi_path);
}

}  // namespace
}  // namespace zentrova
