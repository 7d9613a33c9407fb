// Raw input through a pipe: ffmpeg writes avigen's clip as YUV4MPEG2 (each sampling the
// format carries) to standard input and its sound as a WAVE file (plain and extensible); the
// DVD made of them has every frame, the source picture, and the sound in step.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "avigen/avi_writer.h"
#include "conformance/audio/decoder_oracle.h"
#include "support/process_scratch_dir.h"
#include "support/shell_command.h"

namespace zentrova::testing {
namespace {

using audio::testing::compare_with_source;
using audio::testing::run_decoder;

struct PipedCase {
    const char* name;
    const char* pix_fmt;  // of the YUV4MPEG2 stream
    const char* wav;      // ffmpeg options of the WAVE file; empty: no audio
    uint16_t channels;
    const char* sampling;  // as the spool reports it
    double floor_db;       // picture PSNR, measured less about 3 dB
};

class PipedInputToDvd : public ::testing::TestWithParam<PipedCase> {};

TEST_P(PipedInputToDvd, FramesPictureAndSoundArrive) {
    const PipedCase& c = GetParam();
    const std::string dir = process_scratch_dir("zentrova_piped").string();
    const std::string src = dir + "/" + c.name + ".avi", wav = dir + "/" + c.name + ".wav";
    const std::string out = dir + "/" + c.name + ".mpg";
    avigen::AviDesc d;
    d.video.width = 720;
    d.video.height = 480;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 30;
    d.video.compression = avigen::fourcc("I420");
    d.audio.enabled = true;
    d.audio.channels = c.channels;
    d.audio.sample_rate = 48000;
    d.audio.signal = avigen::AudioSignal::sweep;
    ASSERT_TRUE(avigen::write_avi(d, src).ok);
    const bool sound = *c.wav != 0;
    if (sound) {
        const CommandOutput w = run_command("ffmpeg -nostdin -v error -y -i " + src + " -map 0:a " +
                                            c.wav + " -f wav " + wav);
        ASSERT_EQ(w.status, 0) << w.text;
    }
    const CommandOutput enc = run_command(
        "ffmpeg -nostdin -v error -i " + src + " -map 0:v -pix_fmt " + c.pix_fmt +
        " -f yuv4mpegpipe - | " + ZENTROVA_CLI_PATH + " encode --video -" +
        (sound ? " --audio " + wav : std::string()) + " -o " + out + " --preset dvd --yes");
    ASSERT_EQ(enc.status, 0) << enc.text;
    EXPECT_NE(enc.text.find(std::string("Piped input: 720x480 ") + c.sampling + " at 30000:1001"),
              std::string::npos)
        << enc.text;

    const CommandOutput frames = run_command(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        out);
    EXPECT_EQ(std::stoi(frames.text), 30) << frames.text;
    const bool grey = std::string(c.pix_fmt) == "gray";
    const CommandOutput psnr = run_command("ffmpeg -hide_banner -nostats -i " + out + " -i " + src +
                                           " -lavfi \"[0:v]format=" + (grey ? "gray" : "yuv420p") +
                                           "[a];[1:v]format=" + (grey ? "gray" : "yuv420p") +
                                           "[b];[a][b]psnr\" -f null -");
    const size_t at = psnr.text.find("average:");
    ASSERT_NE(at, std::string::npos) << psnr.text;
    const double average = std::stod(psnr.text.substr(at + 8));
    std::printf("%s: %.2f dB\n", c.name, average);
    EXPECT_GT(average, c.floor_db);

    const std::string pcm = " -map 0:a -ac 2 -ar 48000 -f s16le -";
    const auto ours = run_decoder("ffmpeg -nostdin -v error -i " + out + pcm, out + ".err");
    if (!sound) {
        EXPECT_TRUE(ours.samples.empty()) << "audio without --audio";
    } else {
        const auto theirs = run_decoder("ffmpeg -nostdin -v error -i " + wav + pcm, wav + ".err");
        ASSERT_TRUE(ours.ok && theirs.ok) << ours.diagnostics << theirs.diagnostics;
        const auto m = compare_with_source(theirs.samples, ours.samples, 2, 1200);
        EXPECT_EQ(m.delay, 481) << "the Layer II filter bank's delay, as for an AVI source";
        EXPECT_GT(m.snr_db, 16.0);  // measured 19.23 over this one-second clip
    }
    for (const std::string& f : {src, wav, out}) std::filesystem::remove(f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PipedInputToDvd,
    ::testing::Values(PipedCase{"yuv420_wav", "yuv420p", "-c:a pcm_s16le", 2, "4:2:0", 39.5},
                      PipedCase{"yuv422_float_wav", "yuv422p", "-c:a pcm_f32le", 2, "4:2:2", 39.5},
                      PipedCase{"yuv444_extensible_wav", "yuv444p", "-c:a pcm_s24le", 6, "4:4:4",
                                39.5},
                      PipedCase{"grey_no_audio", "gray", "", 2, "luma only", 39.5}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The stream's interlace field reaches the pictures: ffprobe reads the field order of the DVD
// as the YUV4MPEG2 header gave it.
TEST(PipedInputFields, InterlaceFieldGivesTheFieldOrder) {
    const std::string dir = process_scratch_dir("zentrova_piped").string();
    const std::string src = dir + "/fields.avi";
    avigen::AviDesc d;
    d.video.width = 720;
    d.video.height = 480;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 6;
    d.video.compression = avigen::fourcc("I420");
    ASSERT_TRUE(avigen::write_avi(d, src).ok);
    struct Case {
        const char* ffmpeg_order;  // written as the interlace field It, Ib or Ip
        const char* coded;         // as ffprobe reads the DVD
    };
    for (const Case c : {Case{"tt", "tt"}, Case{"bb", "bb"}, Case{"progressive", "progressive"}}) {
        const std::string out = dir + "/fields_" + c.ffmpeg_order + ".mpg";
        const CommandOutput enc = run_command(
            "ffmpeg -nostdin -v error -i " + src + " -map 0:v -pix_fmt yuv420p -field_order " +
            c.ffmpeg_order + " -f yuv4mpegpipe - | " + ZENTROVA_CLI_PATH + " encode --video - -o " +
            out + " --preset dvd --yes");
        ASSERT_EQ(enc.status, 0) << enc.text;
        const CommandOutput order = run_command(
            "ffprobe -v error -select_streams v:0 -show_entries stream=field_order -of csv=p=0 " +
            out);
        EXPECT_EQ(order.text.substr(0, order.text.find_first_of(",\n")), c.coded)
            << c.ffmpeg_order << ": " << order.text;
        std::filesystem::remove(out);
    }
    std::filesystem::remove(src);
}

// Interlaced 4:2:0 chroma has its lines alternating between the fields: coded as
// interlaced 4:2:2, each field's colour comes from that field's own chroma lines. ffmpeg
// weaves a moving 50 Hz test card into 25 interlaced frames; the decoded DVD-size picture,
// taken back to 4:2:0 field by field, is compared with the source (frame-wise chroma gave
// 37.81 dB on 25 frames, the chroma of the two fields mixed; measured 48.46).
TEST(PipedInputFields, InterlacedFourTwoZeroKeepsEachFieldsColour) {
    const std::string dir = process_scratch_dir("zentrova_piped").string();
    const std::string src = dir + "/interlaced_420.y4m", out = dir + "/interlaced_422.mpg";
    const CommandOutput made = run_command(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=50 -vf "
        "interlace=scan=tff -frames:v 12 -pix_fmt yuv420p -field_order tt " +
        src);
    ASSERT_EQ(made.status, 0) << made.text;
    const CommandOutput enc =
        run_command(std::string(ZENTROVA_CLI_PATH) + " encode --video - -o " + out +
                    " --preset mpeg2-hp-ml --chroma 422 --fps 25 --yes < " + src);
    ASSERT_EQ(enc.status, 0) << enc.text;
    EXPECT_NE(enc.text.find("coded as interlaced frames, top field first"), std::string::npos)
        << enc.text;
    const CommandOutput psnr =
        run_command("ffmpeg -hide_banner -nostats -i " + out + " -i " + src +
                    " -lavfi "
                    "\"[0:v]scale=interl=1,format=yuv420p,setpts=PTS-STARTPTS[a];[1:v]format="
                    "yuv420p,setpts=PTS-STARTPTS[b];[a][b]psnr\""
                    " -f null -");
    const size_t at = psnr.text.find("average:");
    ASSERT_NE(at, std::string::npos) << psnr.text;
    const double average = std::stod(psnr.text.substr(at + 8));
    std::printf("interlaced 4:2:0 as 4:2:2: %.2f dB\n", average);
    EXPECT_GT(average, 45.5);
    std::filesystem::remove(src);
    std::filesystem::remove(out);
}

}  // namespace
}  // namespace zentrova::testing
