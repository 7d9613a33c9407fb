// Sources the reader decodes (raw YUV, Motion-JPEG, DV, MPEG-4 ASP, H.264) encoded to DVD with the
// command line, as a user does, then read back by ffmpeg: every frame is there, and the picture is
// close to ffmpeg's own decode of the source file; and to Video CD, with every frame and the
// sound.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "avigen/avi_writer.h"
#include "common/fourcc_text.h"
#include "support/process_scratch_dir.h"
#include "support/shell_command.h"

namespace zentrova::testing {
namespace {

struct SourceCase {
    const char* name;
    const char* fourcc;
    avigen::MjpegKind mjpeg;
    bool pal;  // 720x576 at 25 fps (else 720x480 at 29.97)
    // Average PSNR over Y, Cb, Cr: the measured figure less about 3 dB (measured: YUY2 and
    // UYVY 43.17, I420 and NV12 43.30, Motion-JPEG 40.71, two fields 41.21, DV NTSC 43.08,
    // DV PAL 44.16 (42.72 before its chroma was kept as stored 4:2:0), XVID with B-frames and DX50
    // packed 42.97, FMP4 42.56, H.264 43.16, HuffYUV YUY2 43.16, HuffYUV RGB24 42.85).
    double floor_db;
    uint32_t b_frames = 2;  // MPEG-4
    bool packed = false;
    // The source is taken to 4:2:0 field by field for the comparison, as the DVD codes its
    // interlaced frames (DV NTSC's 4:1:1 chroma; the other kinds are 4:2:0 or progressive).
    bool fields_apart = false;
    // HuffYUV: ffmpeg codes avigen's raw YUY2 source in this stored kind (yuv422p or rgb24)
    // with this prediction, the sound copied as it is.
    const char* huffyuv = nullptr;
    const char* huffyuv_pred = "median";
};

class DecodedSource : public ::testing::TestWithParam<SourceCase> {};

avigen::AviDesc source_desc(const SourceCase& c) {
    avigen::AviDesc d;
    d.video.width = 720;
    d.video.height = c.pal ? 576 : 480;
    d.video.rate = c.pal ? 25 : 30000;
    d.video.scale = c.pal ? 1 : 1001;
    d.video.frames = 30;
    d.video.compression = fourcc_code(c.fourcc);
    d.video.mjpeg = c.mjpeg;
    d.video.b_frames = c.b_frames;
    d.video.packed = c.packed;
    d.audio.enabled = true;
    d.audio.sample_rate = 48000;
    return d;
}

// Writes the case's source file at `path`.
void write_source(const SourceCase& c, const std::string& path) {
    if (c.huffyuv == nullptr) {
        const avigen::WriteResult w = avigen::write_avi(source_desc(c), path);
        ASSERT_TRUE(w.ok) << w.error;
        return;
    }
    SourceCase raw = c;
    raw.fourcc = "YUY2";
    const std::string yuy2 = path + ".yuy2.avi";
    const avigen::WriteResult w = avigen::write_avi(source_desc(raw), yuy2);
    ASSERT_TRUE(w.ok) << w.error;
    const CommandOutput coded =
        run_command("ffmpeg -nostdin -v error -y -i " + yuy2 + " -c:v huffyuv -pred " +
                    c.huffyuv_pred + " -pix_fmt " + c.huffyuv + " -c:a copy " + path);
    ASSERT_EQ(coded.status, 0) << coded.text;
    std::filesystem::remove(yuy2);
}

TEST_P(DecodedSource, DvdShowsTheSourcePicture) {
    const SourceCase& c = GetParam();
    const std::string dir = process_scratch_dir("zentrova_decoded_source").string();
    const std::string src = dir + "/" + c.name + ".avi", out = dir + "/" + c.name + ".mpg";
    ASSERT_NO_FATAL_FAILURE(write_source(c, src));

    const CommandOutput probe = run_command(std::string(ZENTROVA_CLI_PATH) + " probe " + src);
    ASSERT_EQ(probe.status, 0) << probe.text;
    EXPECT_NE(probe.text.find("   Decoder = "), std::string::npos) << probe.text;

    const CommandOutput enc =
        run_command(std::string(ZENTROVA_CLI_PATH) + " encode " + src + " -o " + out +
                    " --preset dvd --yes" + (c.pal ? " --fps 25" : ""));
    ASSERT_EQ(enc.status, 0) << enc.text;

    const CommandOutput frames = run_command(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        out);
    ASSERT_EQ(frames.status, 0) << frames.text;
    EXPECT_EQ(std::stoi(frames.text), 30) << frames.text;

    const CommandOutput psnr = run_command("ffmpeg -hide_banner -nostats -i " + out + " -i " + src +
                                           " -lavfi \"[0:v]format=yuv420p,setpts=PTS-STARTPTS[a];"
                                           "[1:v]" +
                                           (c.fields_apart ? "scale=interl=1," : "") +
                                           "format=yuv420p,setpts=PTS-STARTPTS[b];[a][b]psnr\""
                                           " -f null -");
    ASSERT_EQ(psnr.status, 0) << psnr.text;
    const size_t at = psnr.text.find("average:");
    ASSERT_NE(at, std::string::npos) << psnr.text;
    const double average = std::stod(psnr.text.substr(at + 8));
    std::printf("%s: %.2f dB\n", c.name, average);
    EXPECT_GT(average, c.floor_db) << c.name;
    std::filesystem::remove(src);
    std::filesystem::remove(out);
}

// The same sources made into a Video CD (scaled into its frame): every frame, a stream
// ffmpeg decodes without a word, and the sound for the whole clip.
TEST_P(DecodedSource, VideoCdHasEveryFrameAndTheSound) {
    const SourceCase& c = GetParam();
    const std::string dir = process_scratch_dir("zentrova_decoded_source").string();
    const std::string src = dir + "/" + c.name + "_vcd.avi", out = dir + "/" + c.name + "_vcd.mpg";
    ASSERT_NO_FATAL_FAILURE(write_source(c, src));
    const CommandOutput enc =
        run_command(std::string(ZENTROVA_CLI_PATH) + " encode " + src + " -o " + out +
                    " --preset vcd --scale fit --yes" + (c.pal ? " --fps 25" : ""));
    ASSERT_EQ(enc.status, 0) << enc.text;
    const bool interlaced = std::string(c.fourcc) == "dvsd" || c.mjpeg == avigen::MjpegKind::fields;
    EXPECT_EQ(
        enc.text.find("MPEG-1 has no fields, both fields are coded together") != std::string::npos,
        interlaced)
        << enc.text;

    const CommandOutput size = run_command(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
        out);
    EXPECT_EQ(size.text.substr(0, 7), c.pal ? "352,288" : "352,240") << size.text;
    const CommandOutput frames = run_command(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        out);
    ASSERT_EQ(frames.status, 0) << frames.text;
    EXPECT_EQ(std::stoi(frames.text), 30) << frames.text;
    const CommandOutput decode = run_command("ffmpeg -nostdin -v error -i " + out + " -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.text, "") << "ffmpeg's messages";
    // The clip lasts 30 frames: the sound as long, within a Layer II frame (26 ms).
    const CommandOutput audio = run_command(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,duration "
        "-of csv=p=0 " +
        out);
    ASSERT_EQ(audio.text.substr(0, 4), "mp2,") << audio.text;
    const double seconds = std::stod(audio.text.substr(4));
    EXPECT_NEAR(seconds, c.pal ? 30 / 25.0 : 30 * 1001 / 30000.0, 0.03) << audio.text;
    std::filesystem::remove(src);
    std::filesystem::remove(out);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodedSource,
    ::testing::Values(
        SourceCase{"yuy2", "YUY2", avigen::MjpegKind::jfif, false, 40.0},
        SourceCase{"uyvy", "UYVY", avigen::MjpegKind::jfif, false, 40.0},
        SourceCase{"i420", "I420", avigen::MjpegKind::jfif, false, 40.3},
        SourceCase{"nv12", "NV12", avigen::MjpegKind::jfif, false, 40.3},
        SourceCase{"mjpg", "MJPG", avigen::MjpegKind::jfif, false, 37.5},
        SourceCase{"mjpg_avi1", "MJPG", avigen::MjpegKind::avi1, false, 37.5},
        SourceCase{"mjpg_fields", "MJPG", avigen::MjpegKind::fields, false, 38.2},
        SourceCase{"dv_ntsc", "dvsd", avigen::MjpegKind::jfif, false, 40.0, 2, false, true},
        SourceCase{"dv_pal", "dvsd", avigen::MjpegKind::jfif, true, 41.1},
        SourceCase{"xvid", "XVID", avigen::MjpegKind::jfif, false, 40.0},
        SourceCase{"divx_packed", "DX50", avigen::MjpegKind::jfif, false, 40.0, 2, true},
        SourceCase{"fmp4", "FMP4", avigen::MjpegKind::jfif, false, 39.5, 0},
        SourceCase{"h264", "H264", avigen::MjpegKind::jfif, false, 40.0},
        SourceCase{"huffyuv_yuy2", "HFYU", avigen::MjpegKind::jfif, false, 40.0, 2, false, false,
                   "yuv422p", "median"},
        SourceCase{"huffyuv_rgb24", "HFYU", avigen::MjpegKind::jfif, false, 39.8, 2, false, false,
                   "rgb24", "plane"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zentrova::testing
