// Interlaced sources coded to DVD: the pictures say they are interlaced and which field comes
// first, as the source does (DV and two-field Motion-JPEG take the bottom field first), the
// job log says so, and ffmpeg and mpeg2dec decode the stream to our own reconstruction.
// Progressive and unknown sources stay progressive. In High quality a pan whose fields were
// taken apart takes field DCT and field-based prediction in many macroblocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "app/system_setup.h"
#include "avigen/avi_writer.h"
#include "common/fourcc_text.h"
#include "decoder_tools.h"
#include "job_settings.h"
#include "support/process_scratch_dir.h"
#include "verify/vbv_replay.h"
#include "video/video_encoder.h"

namespace zentrova::conformance {
namespace {

constexpr double kMinReconstructionPsnr = 45.0;

class LoggingReporter final : public Reporter {
  public:
    void error(std::string_view text) override { errors.emplace_back(text); }
    void log(std::string_view text) override { logs.emplace_back(text); }
    void progress(int) override {}
    std::vector<std::string> errors, logs;
};

struct FieldCase {
    const char* name;
    const char* fourcc;  // nullptr: uncompressed RGB
    avigen::MjpegKind mjpeg;
    bool pal;
    // What ffprobe must report for every frame: "interlaced_frame,top_field_first".
    const char* frame_flags;
    const char* log_line;  // a line the job log must hold; "" when it must hold none about fields
    // High quality, and a pan whose fields were taken half a frame apart (moving edges comb):
    // then many coded macroblocks take field DCT; in every other case none does.
    bool high = false;
    // 4:2:2 through the High profile for 720x576, where the chrominance blocks of a field DCT
    // macroblock take fields too.
    bool chroma_422 = false;
};

// "1,0" for each frame ffprobe reports, one per line.
std::string frame_flags_with_ffprobe(const std::string& stream) {
    const CommandResult r = run_command(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "frame=interlaced_frame,top_field_first -of csv=p=0 " +
        stream);
    // Frames print as "1,0," and side data as blank lines.
    std::istringstream lines(r.output);
    std::string line, flags;
    while (std::getline(lines, line))
        if (line.size() >= 3 && line[1] == ',') flags += line.substr(0, 3) + "\n";
    return flags;
}

// One encode of the job's settings: the stream, our reconstruction of every picture in
// display order, the job log, and what the macroblocks chose.
struct FieldEncode {
    bool ok = false;
    std::vector<std::string> errors, logs;
    std::map<int, std::array<std::vector<uint8_t>, 3>> recon;
    EncodingSettings settings;
    int frame_count = 0;
    int chroma_format = 0;
    int coded = 0, field_dct = 0;
    // Predicted macroblocks of P and B pictures (skipped ones left out), and those of them
    // predicted field by field.
    int predicted = 0, field_predicted = 0;
    std::vector<uint8_t> stream;
};

FieldEncode encode(const EncodingSettings& settings, int threads) {
    FieldEncode out;
    LoggingReporter reporter;
    AbortFlag abort{0};
    SourceAvi source;
    VideoEncoder encoder(EngineContext{settings, reporter, abort}, source);
    encoder.set_threads(threads);
    encoder.set_reconstruction_observer([&](int display, PictureType, ConstPlanePointers planes) {
        const EncodingSettings& s = encoder.prepared_settings();
        const PictureGeometry& g = encoder.setup().geometry;
        for (int comp = 0; comp < 3; ++comp) {
            const int w = comp ? s.horizontal_size / 2 : s.horizontal_size;
            const int h = comp && g.chroma_format == 1 ? s.vertical_size / 2 : s.vertical_size;
            auto& plane = out.recon[display][static_cast<size_t>(comp)];
            plane.clear();
            for (int row = 0; row < h; ++row) {
                const uint8_t* src =
                    planes.plane[static_cast<size_t>(comp)] + row * g.plane_width(comp);
                plane.insert(plane.end(), src, src + w);
            }
        }
    });
    encoder.set_macroblock_observer([&](int, PictureType type, const MacroblockInfo* mbinfo) {
        const PictureGeometry& g = encoder.setup().geometry;
        for (int k = 0; k < g.mb_count(); ++k) {
            const MacroblockInfo& mb = mbinfo[k];
            if (type != PictureType::I && !(mb.mb_type & 1) && !mb.skipped) {
                ++out.predicted;
                out.field_predicted += mb.motion_type == 1;
            }
            if (!mb.cbp) continue;
            ++out.coded;
            out.field_dct += mb.dct_type;
        }
    });
    out.ok = encoder.open_source_avi() && encoder.prepare() && encoder.run();
    out.settings = encoder.prepared_settings();
    out.frame_count = encoder.setup().frame_count;
    out.chroma_format = encoder.setup().geometry.chroma_format;
    encoder.stop();
    encoder.close_source_avi();
    out.errors = reporter.errors;
    out.logs = reporter.logs;
    if (std::FILE* f = std::fopen(out.settings.video_stream_path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.stream.insert(out.stream.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

class InterlacedSource : public ::testing::TestWithParam<FieldCase> {};

TEST_P(InterlacedSource, PicturesCarryTheSourceFieldOrder) {
    const FieldCase& c = GetParam();
    const std::string dir =
        process_scratch_dir("zentrova_interlaced_source").string() + "/" + c.name;
    std::filesystem::create_directories(dir);
    constexpr uint32_t kFrames = 14;
    avigen::AviDesc desc;
    desc.video.width = 720;
    desc.video.height = c.pal ? 576 : 480;
    desc.video.rate = c.pal ? 25 : 30000;
    desc.video.scale = c.pal ? 1 : 1001;
    desc.video.frames = kFrames;
    if (c.fourcc) desc.video.compression = fourcc_code(c.fourcc);
    desc.video.mjpeg = c.mjpeg;
    if (c.high) {
        desc.video.picture = avigen::PictureKind::pan;
        desc.video.pan_speed = 8;
        desc.video.pan_fields = true;
        // Rising a line a frame, a frame vector takes each field from the other field of the
        // reference, which was taken at another instant: field vectors predict it.
        desc.video.pan_rise = 1;
    }
    const std::string avi = dir + "/source.avi";
    const avigen::WriteResult written = avigen::write_avi(desc, avi);
    ASSERT_TRUE(written.ok) << written.error;

    EncodingJob job;
    job.source_path = avi;
    job.target_path = dir + "/target.mpg";
    job.profile_family = 1;
    job.profile_slot = c.chroma_422 ? 3 : 6;  // High profile at main level, or DVD
    job.chroma_format_index = c.chroma_422 ? 1 : 0;
    job.video_bit_rate_kbps = 8000;
    job.aspect_index = 1;
    job.video_only = 1;
    job.frame_rate_index = c.pal ? 2 : 3;
    job.source_frame_rate = static_cast<float>(desc.video.rate) / desc.video.scale;
    job.source_bits_per_pixel = 24;
    Preferences prefs;
    if (c.high) prefs.video_quality = VideoQuality::High;
    EncodingSettings settings;
    ASSERT_TRUE(settings_for_job(job, prefs, dir, avi, settings));

    const FieldEncode e = encode(settings, 1);
    ASSERT_TRUE(e.ok) << (e.errors.empty() ? "" : e.errors.back());
    EXPECT_TRUE(e.errors.empty()) << e.errors.front();
    const EncodingSettings& s = e.settings;
    const int frame_count = e.frame_count;
    EXPECT_EQ(e.chroma_format, c.chroma_422 ? 2 : 1);

    std::string field_lines;
    for (const std::string& line : e.logs)
        if (line.find("nterlaced source") != std::string::npos) field_lines += line + "\n";
    if (*c.log_line == '\0')
        EXPECT_EQ(field_lines, "");
    else
        EXPECT_NE(field_lines.find(c.log_line), std::string::npos) << field_lines;

    // Fields half a frame apart: many coded macroblocks take field DCT, and a good share of
    // the predicted ones field-based prediction.
    std::printf("%s: field DCT in %d of %d coded, field prediction in %d of %d predicted\n", c.name,
                e.field_dct, e.coded, e.field_predicted, e.predicted);
    if (c.high) {
        EXPECT_GT(e.field_dct, e.coded / 5) << e.field_dct << " of " << e.coded;
        EXPECT_GT(e.field_predicted, e.predicted / 5) << e.field_predicted << " of " << e.predicted;
    } else {
        EXPECT_EQ(e.field_dct, 0);
        EXPECT_EQ(e.field_predicted, 0);
    }

    std::string expected_flags;
    for (int i = 0; i < frame_count; ++i) expected_flags += std::string(c.frame_flags) + "\n";
    EXPECT_EQ(frame_flags_with_ffprobe(s.video_stream_path), expected_flags);

    const int chroma = e.chroma_format;
    const Decoded by_ffmpeg =
        decode_with_ffmpeg(s.video_stream_path, s.horizontal_size, s.vertical_size, chroma, dir);
    const Decoded by_mpeg2dec =
        decode_with_mpeg2dec(s.video_stream_path, s.horizontal_size, s.vertical_size, chroma, dir);
    EXPECT_EQ(by_ffmpeg.messages, "");
    EXPECT_EQ(by_mpeg2dec.messages, "");
    ASSERT_EQ(static_cast<int>(e.recon.size()), frame_count);
    for (const Decoded* decoded : {&by_ffmpeg, &by_mpeg2dec}) {
        ASSERT_EQ(static_cast<int>(decoded->pictures.size()), frame_count);
        double worst = 99.0;
        for (int d = 0; d < frame_count; ++d) {
            const DecodedPicture& p = decoded->pictures[static_cast<size_t>(d)];
            const auto& ours = e.recon.at(d);
            worst = std::min({worst, psnr(ours[0].data(), p.y.data(), p.y.size()),
                              psnr(ours[1].data(), p.cb.data(), p.cb.size()),
                              psnr(ours[2].data(), p.cr.data(), p.cr.size())});
        }
        EXPECT_GE(worst, kMinReconstructionPsnr) << (decoded == &by_ffmpeg ? "ffmpeg" : "mpeg2dec");
    }

    if (c.high) {
        // The stated ceiling's buffer never runs dry, and two threads write the same stream.
        ASSERT_GT(s.max_bit_rate, 0.0);
        const BufferReplay replay =
            replay_variable_rate_buffer(picture_sizes_in_bits(e.stream), s.max_bit_rate,
                                        s.vbv_buffer_size * 16384.0, c.pal ? 25.0 : 30000.0 / 1001);
        EXPECT_EQ(replay.underflows, 0) << "first at picture " << replay.first_underflow;
        EncodingSettings again = settings;
        again.video_stream_path = dir + "/two_threads.mpv";
        const FieldEncode two = encode(again, 2);
        ASSERT_TRUE(two.ok);
        EXPECT_TRUE(two.stream == e.stream);
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, InterlacedSource,
    ::testing::Values(
        FieldCase{"DvNtsc", "dvsd", avigen::MjpegKind::jfif, false, "1,0",
                  "Interlaced source, bottom field first: coded as interlaced frames, bottom "
                  "field first"},
        FieldCase{"DvPal", "dvsd", avigen::MjpegKind::jfif, true, "1,0",
                  "Interlaced source, bottom field first: coded as interlaced frames"},
        FieldCase{"MjpegTwoFields", "MJPG", avigen::MjpegKind::fields, false, "1,0",
                  "Interlaced source, bottom field first: coded as interlaced frames"},
        FieldCase{"MjpegWholeFrames", "MJPG", avigen::MjpegKind::avi1, false, "0,0", ""},
        FieldCase{"Rgb", nullptr, avigen::MjpegKind::jfif, false, "0,0", ""},
        FieldCase{"DvNtscHighQuality", "dvsd", avigen::MjpegKind::jfif, false, "1,0",
                  "coded as interlaced frames, bottom field first", true},
        FieldCase{"DvPalHighQuality", "dvsd", avigen::MjpegKind::jfif, true, "1,0",
                  "coded as interlaced frames", true},
        FieldCase{"DvPalHighQuality422", "dvsd", avigen::MjpegKind::jfif, true, "1,0",
                  "coded as interlaced frames", true, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zentrova::conformance
