// Every preset on a short avigen clip with real motion, decoded by ffmpeg and by mpeg2dec:
// no decoder message, the right picture count, order and types, pictures equal to our own
// reconstruction within the decoders' inverse-DCT differences, pictures close to the
// source, and the stated bit rates and buffer delays kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>

#include "app/system_setup.h"
#include "avigen/avi_writer.h"
#include "avigen/test_content.h"
#include "decoder_tools.h"
#include "job_settings.h"
#include "support/process_scratch_dir.h"
#include "verify/vbv_replay.h"
#include "video/colour_conversion.h"
#include "video/video_encoder.h"

namespace zentrova::conformance {
namespace {

// Decoded pictures must equal our reconstruction up to the decoders' own inverse DCT.
constexpr double kMinReconstructionPsnr = 45.0;

struct PresetCase {
    const char* name;
    int family, slot, kbps, vbr;
    int chroma_index, aspect_index, frame_rate_index, dc_index;
    uint32_t width, height, rate, scale, frames;
    uint16_t depth;
    // Luma PSNR against the source (studio-range luma), mean over the clip: 2 to 2.5 dB below
    // what the encoder reaches today, so a real loss of quality fails. Measured figures are
    // printed by every run; move a floor only with a deliberate change of the output.
    double min_source_psnr;
    // Also coded in two passes (at half the rate, with the floor 3 dB lower).
    bool two_pass = true;
};

const PresetCase kCases[] = {
    // name                family slot kbps vbr chroma aspect fri dc  w    h    rate  scale fr depth
    // psnr
    {"Mpeg1Auto", 0, 1, 1000, 0, 0, 0, 2, 0, 320, 240, 25, 1, 30, 24, 34.0},
    {"Mpeg1InternetLowBand", 0, 2, 200, 0, 0, 0, 0, 0, 176, 144, 15, 1, 50, 16, 28.5},
    {"Mpeg1HalfScreen", 0, 3, 335, 0, 0, 0, 1, 0, 240, 176, 24, 1, 26, 8, 26.5},
    {"Mpeg1FullScreen", 0, 4, 480, 1, 0, 0, 4, 0, 320, 240, 30, 1, 32, 32, 28.0},
    {"Mpeg1Ntsc", 0, 5, 1098, 0, 0, 11, 4, 0, 352, 240, 30, 1, 32, 24, 33.5},
    {"Mpeg1Pal", 0, 6, 1098, 0, 0, 7, 2, 0, 352, 288, 25, 1, 26, 24, 33.0},
    {"VideoCd", 0, 7, 1150, 1, 0, 11, 3, 2, 352, 240, 30000, 1001, 32, 24, 34.0},
    {"Mpeg2HighHigh", 1, 1, 20000, 1, 1, 1, 4, 1, 480, 272, 30, 1, 26, 24, 45.0},
    {"Mpeg2HighHigh1440", 1, 2, 15000, 1, 1, 2, 2, 3, 416, 240, 25, 1, 26, 24, 45.5},
    {"Mpeg2HighMain", 1, 3, 8000, 1, 0, 1, 1, 0, 352, 288, 24, 1, 26, 24, 45.0},
    {"Mpeg2MainHigh", 1, 4, 10000, 0, 0, 3, 3, 0, 320, 240, 30000, 1001, 26, 24, 52.0},
    {"Mpeg2MainHigh1440", 1, 5, 12000, 1, 0, 1, 5, 2, 352, 240, 50, 1, 30, 24, 45.5},
    {"Dvd", 1, 6, 9000, 0, 0, 1, 3, 0, 720, 480, 30000, 1001, 26, 24, 40.0},
    // Far more than the ceiling needs: pictures are coded again with coarser quantisers.
    // Half of it would need quantisers coarser than the scale has: not in two passes.
    {"DvdVbrAtItsCeiling", 1, 6, 3000, 1, 0, 1, 3, 0, 720, 480, 30000, 1001, 40, 24, 31.0, false},
    {"Mpeg2MainLow", 1, 7, 4000, 1, 0, 1, 4, 0, 352, 240, 15, 1, 14, 24, 46.0},
    // Variable rate without a stated maximum: every sequence header is patched afterwards.
    {"DvdVbrMeasuredMaximum", 1, 6, 0, 1, 0, 1, 3, 0, 352, 240, 30000, 1001, 64, 24, 45.0},
};

std::string work_dir() {
    static const std::string dir = process_scratch_dir("zentrova_video_conformance").string();
    return dir;
}

struct Reconstruction {
    std::map<int, std::array<std::vector<uint8_t>, 3>> pictures;  // by display number
    std::map<int, PictureType> types;
};

class CollectingReporter final : public Reporter {
  public:
    void error(std::string_view text) override { errors.emplace_back(text); }
    void log(std::string_view) override {}
    void progress(int) override {}
    std::vector<std::string> errors;
};

// The picture types a stream of `count` pictures shows, in display order, by the GOP rules:
// picture 0 is I; every M-th picture is a reference, I on multiples of N and P otherwise;
// the last picture is always a reference (the one that would have come at the next multiple
// of M is moved onto it) and takes that multiple's type; all others are B.
std::string display_types_from_gop_rules(int n, int m, int count) {
    std::string types(static_cast<size_t>(count), 'B');
    for (int d = 0; d < count; ++d) {
        int reference = -1;
        if (d % m == 0) reference = d;
        if (d == count - 1 && d % m != 0) reference = (d / m + 1) * m;
        if (reference >= 0) types[static_cast<size_t>(d)] = reference % n == 0 ? 'I' : 'P';
    }
    return types;
}

// Worked examples of those rules, written out by hand.
TEST(GopRules, DisplayTypesFollowTheWrittenRules) {
    struct Case {
        int n, m, count;
        const char* types;
    };
    const Case cases[] = {
        {12, 3, 10, "IBBPBBPBBP"},
        {12, 3, 13, "IBBPBBPBBPBBI"},
        {12, 3, 14, "IBBPBBPBBPBBIP"},
        {15, 3, 17, "IBBPBBPBBPBBPBBIP"},
        {12, 3, 26, "IBBPBBPBBPBBIBBPBBPBBPBBIP"},
        {6, 2, 9, "IBPBPBIBP"},
        {1, 1, 4, "IIII"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_types_from_gop_rules(c.n, c.m, c.count), c.types)
            << c.n << "/" << c.m << "/" << c.count;
}

// Every preset in Standard mode, in High mode, and (variable-rate MPEG-2 presets) in two
// passes.
enum class Mode { Standard, High, TwoPass };

class VideoConformance : public ::testing::TestWithParam<std::tuple<PresetCase, Mode>> {};

TEST_P(VideoConformance, DecodersAgreeWithEncoder) {
    const PresetCase& c = std::get<0>(GetParam());
    const Mode mode = std::get<1>(GetParam());
    if (mode == Mode::TwoPass && (c.vbr == 0 || c.family == 0 || c.kbps == 0 || !c.two_pass))
        GTEST_SKIP() << "two passes are for variable-rate MPEG-2 jobs with a rate";
    const std::string dir = work_dir() + "/" + c.name + std::to_string(static_cast<int>(mode));
    std::filesystem::create_directories(dir);

    avigen::AviDesc desc;
    desc.video.width = c.width;
    desc.video.height = c.height;
    desc.video.rate = c.rate;
    desc.video.scale = c.scale;
    desc.video.frames = c.frames;
    desc.video.depth = c.depth;
    const std::string avi = dir + "/source.avi";
    ASSERT_TRUE(avigen::write_avi(desc, avi).ok);

    EncodingJob job;
    job.source_path = avi;
    job.target_path = dir + "/target.mpg";
    job.profile_family = c.family;
    job.profile_slot = c.slot;
    job.vbr_enabled = c.vbr;
    // Two passes take half the preset's rate as the average: the ceiling stays the preset's,
    // and the clips can use the average even where they are simple.
    const int average_kbps = c.kbps / 2;
    job.video_bit_rate_kbps = mode == Mode::TwoPass ? average_kbps : c.kbps;
    job.chroma_format_index = c.chroma_index;
    job.aspect_index = c.aspect_index;
    job.intra_dc_precision_index = c.dc_index;
    job.video_only = 1;
    job.frame_rate_index = c.frame_rate_index;
    job.source_frame_rate = static_cast<float>(c.rate) / static_cast<float>(c.scale);
    job.source_bits_per_pixel = c.depth;
    Preferences prefs;
    prefs.video_quality = mode == Mode::Standard ? VideoQuality::Standard : VideoQuality::High;
    prefs.two_pass = mode == Mode::TwoPass;
    EncodingSettings settings;
    ASSERT_TRUE(settings_for_job(job, prefs, dir, avi, settings));

    CollectingReporter reporter;
    AbortFlag abort{0};
    SourceAvi source;
    VideoEncoder encoder(EngineContext{settings, reporter, abort}, source);
    Reconstruction recon;
    int width = 0, height = 0, chroma = 1;
    encoder.set_reconstruction_observer([&](int display, PictureType type,
                                            ConstPlanePointers planes) {
        const EncodingSettings& s = encoder.prepared_settings();
        const PictureGeometry& g = encoder.setup().geometry;
        auto& out = recon.pictures[display];
        for (int comp = 0; comp < 3; ++comp) {
            const int w = comp ? (g.chroma_format == 3 ? s.horizontal_size : s.horizontal_size / 2)
                               : s.horizontal_size;
            const int h = comp ? (g.chroma_format == 1 ? s.vertical_size / 2 : s.vertical_size)
                               : s.vertical_size;
            out[static_cast<size_t>(comp)].clear();
            for (int row = 0; row < h; ++row) {
                const uint8_t* src =
                    planes.plane[static_cast<size_t>(comp)] + row * g.plane_width(comp);
                out[static_cast<size_t>(comp)].insert(out[static_cast<size_t>(comp)].end(), src,
                                                      src + w);
            }
        }
        recon.types[display] = type;
    });
    ASSERT_TRUE(encoder.open_source_avi());
    ASSERT_TRUE(encoder.prepare()) << (reporter.errors.empty() ? "" : reporter.errors.back());
    ASSERT_TRUE(encoder.run()) << (reporter.errors.empty() ? "" : reporter.errors.back());
    const EncodingSettings s = encoder.prepared_settings();
    const VideoSetup setup = encoder.setup();
    encoder.stop();
    encoder.close_source_avi();
    for (const std::string& e : reporter.errors) {
        EXPECT_EQ(e, "Sample rate is greater than permitted in specified Level")
            << "unexpected report";
    }
    width = s.horizontal_size;
    height = s.vertical_size;
    chroma = s.chroma_format;
    const int frame_count = setup.frame_count;
    const std::string stream = s.video_stream_path;
    ASSERT_TRUE(std::filesystem::exists(stream));

    // Picture types in display order, from the GOP rules as the test states them.
    // High mode places its own (scene cuts, a reference at the end): the decoder must see
    // the types the encoder coded.
    std::string expected_types;
    if (mode == Mode::Standard) {
        expected_types = display_types_from_gop_rules(s.gop_size_n, s.ip_distance_m, frame_count);
    } else {
        for (const auto& [display, type] : recon.types)
            expected_types += "IPB"[picture_type_index(type)];
    }
    EXPECT_EQ(picture_types_with_ffprobe(stream), expected_types);

    const Decoded by_ffmpeg = decode_with_ffmpeg(stream, width, height, chroma, dir);
    const Decoded by_mpeg2dec = decode_with_mpeg2dec(stream, width, height, chroma, dir);
    EXPECT_EQ(by_ffmpeg.messages, "");
    EXPECT_EQ(by_mpeg2dec.messages, "");
    // Each decoder's checks stand on their own: one that fails or is missing does not hide
    // what the other says.
    EXPECT_EQ(static_cast<int>(by_ffmpeg.pictures.size()), frame_count);
    EXPECT_EQ(static_cast<int>(by_mpeg2dec.pictures.size()), frame_count);
    ASSERT_EQ(static_cast<int>(recon.pictures.size()), frame_count);
    std::vector<const Decoded*> complete;
    for (const Decoded* decoded : {&by_ffmpeg, &by_mpeg2dec})
        if (static_cast<int>(decoded->pictures.size()) == frame_count) complete.push_back(decoded);
    ASSERT_FALSE(complete.empty());

    double worst_recon = 99.0, source_sum = 0.0, worst_source = 99.0;
    for (int d = 0; d < frame_count; ++d) {
        const auto& ours = recon.pictures[d];
        for (const Decoded* decoded : complete) {
            const DecodedPicture& p = decoded->pictures[static_cast<size_t>(d)];
            const double py = psnr(ours[0].data(), p.y.data(), p.y.size());
            const double pcb =
                psnr(ours[1].data(), p.cb.data(), std::min(p.cb.size(), ours[1].size()));
            const double pcr =
                psnr(ours[2].data(), p.cr.data(), std::min(p.cr.size(), ours[2].size()));
            worst_recon = std::min({worst_recon, py, pcb, pcr});
            EXPECT_GE(std::min({py, pcb, pcr}), kMinReconstructionPsnr)
                << "display " << d << " type " << coded_value(recon.types[d])
                << (decoded == &by_ffmpeg ? " ffmpeg" : " mpeg2dec");
        }
        // Against the source: the luma of the source frame that picture shows.
        const uint32_t frame = std::min<uint32_t>(
            static_cast<uint32_t>(static_cast<float>(d) / setup.rate_ratio), c.frames - 1);
        const std::vector<uint8_t> rgb = avigen::stored_rgb(desc, frame);
        std::vector<uint8_t> luma(rgb.size() / 3);
        for (size_t i = 0; i < luma.size(); ++i)
            luma[i] = rgb_to_ycbcr_studio(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]).y;
        const double ps = psnr(
            luma.data(), complete.front()->pictures[static_cast<size_t>(d)].y.data(), luma.size());
        source_sum += ps;
        worst_source = std::min(worst_source, ps);
    }
    const double mean_source = source_sum / frame_count;
    EXPECT_GE(mean_source, c.min_source_psnr - (mode == Mode::TwoPass ? 3.0 : 0.0));

    std::vector<uint8_t> bytes;
    {
        std::FILE* f = std::fopen(stream.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    const StreamFacts stream_facts = parse_stream(bytes);
    ASSERT_EQ(static_cast<int>(stream_facts.picture_offsets.size()), frame_count);
    const double seconds = frame_count / setup.frame_rate;
    const double measured_rate = static_cast<double>(bytes.size()) * 8.0 / seconds;

    std::string rate_note;
    if (s.constant_bit_rate) {
        // The stream's size over the clip's duration is the preset's rate within a few per
        // cent.
        // High mode's rate control keeps it within 1 % where the clip holds several buffers'
        // worth of bits (over a shorter one, where the buffer ends matters more): its last
        // pictures leave the buffer where the first found it.
        const double clip_bits = c.kbps * 1000.0 * seconds;
        const bool long_clip = clip_bits >= 4.0 * s.vbv_buffer_size * 16384.0;
        EXPECT_NEAR(measured_rate / (c.kbps * 1000.0), 1.0,
                    mode != Mode::Standard && long_clip ? 0.01 : 0.05)
            << measured_rate;
        // Replay the decoder's buffer: bits arrive at the bit rate; the first picture is
        // decoded when seven eighths of the buffer have arrived, every later one a picture
        // period after the one before. All bits of a picture must be there when it is
        // decoded (no underflow), and the buffer must never hold more than its size.
        const double rate = s.bit_rate;
        const double buffer_bits = s.vbv_buffer_size * 16384.0;
        const double first_decoding = std::trunc(buffer_bits * 7.0 / 8.0) / rate;
        int underflows = 0, overflows = 0;
        for (size_t i = 0; i < stream_facts.picture_offsets.size(); ++i) {
            const double t = first_decoding + static_cast<double>(i) / setup.frame_rate;
            const uint64_t end = i + 1 < stream_facts.picture_offsets.size()
                                     ? stream_facts.picture_offsets[i + 1]
                                     : bytes.size();
            if (static_cast<double>(end) * 8.0 / rate > t + 1e-9) ++underflows;
            const double arrived = std::min(t * rate, static_cast<double>(bytes.size()) * 8.0);
            if (arrived - static_cast<double>(stream_facts.picture_offsets[i]) * 8.0 > buffer_bits)
                ++overflows;
            // The stated delay is that model's, unless it is beyond the field (0xFFFF).
            const int delay = stream_facts.vbv_delays[i];
            if (delay < 0xFFFF) {
                const double expected =
                    (t - static_cast<double>(stream_facts.picture_offsets[i] + 4) * 8.0 / rate) *
                    90000.0;
                EXPECT_NEAR(delay, expected, 2.0) << "picture " << i;
            }
        }
        EXPECT_EQ(underflows, 0) << "pictures whose bits arrived after their decoding time";
        EXPECT_EQ(overflows, 0) << "pictures that found the buffer already full";
        rate_note =
            " underflows " + std::to_string(underflows) + " overflows " + std::to_string(overflows);
    } else {
        // Two passes: the job's rate is the average, within 1 %.
        if (mode == Mode::TwoPass) {
            // Within 1 % from two seconds on (the unit tests hold longer clips to it); the
            // clips here are about one second, which leaves the second pass few pictures to
            // make up for its model's errors. A source slower than the stream repeats
            // pictures, whose cost the first pass measures at a coarser quantiser than the
            // second uses.
            const bool repeats = frame_count > static_cast<int>(c.frames);
            const double tolerance = repeats ? 0.07 : frame_count >= 60 ? 0.01 : 0.05;
            EXPECT_NEAR(measured_rate / (average_kbps * 1000.0), 1.0, tolerance) << measured_rate;
        }
        for (int d : stream_facts.vbv_delays) EXPECT_EQ(d, 0xFFFF);
        const bool mpeg1 = is_mpeg1_syntax(s.system_type);
        uint32_t expected_value;
        if (mpeg1) {
            expected_value = 0x3FFFF;
        } else if (s.max_bit_rate == 0.0) {
            // The most bits in any whole second of pictures, counted in the stream itself.
            const uint64_t bits =
                zentrova::peak_window_bits(zentrova::picture_sizes_in_bits(bytes),
                                           static_cast<int>(std::lround(setup.frame_rate)));
            expected_value = static_cast<uint32_t>((bits + 399) / 400) & 0x3FFFF;
            EXPECT_GT(expected_value, 0u);
        } else {
            expected_value = static_cast<uint32_t>(std::ceil(s.max_bit_rate / 400.0)) & 0x3FFFF;
        }
        for (uint32_t v : stream_facts.sequence_bit_rate_values) EXPECT_EQ(v, expected_value);
        if (!mpeg1 && s.max_bit_rate > 0.0) {
            // The stated maximum is a ceiling the stream keeps: its buffer, filled at that
            // rate, never runs dry, and no second holds more.
            const std::vector<uint64_t> pictures = zentrova::picture_sizes_in_bits(bytes);
            const zentrova::BufferReplay replay = zentrova::replay_variable_rate_buffer(
                pictures, s.max_bit_rate, s.vbv_buffer_size * 16384.0, setup.frame_rate);
            EXPECT_EQ(replay.underflows, 0) << "first at picture " << replay.first_underflow;
            EXPECT_LE(static_cast<double>(zentrova::peak_window_bits(
                          pictures, static_cast<int>(setup.frame_rate + 0.5))),
                      s.max_bit_rate);
        }
        if (!mpeg1 && s.max_bit_rate == 0.0) {
            const int gops =
                mode == Mode::Standard
                    ? (frame_count - (s.gop_size_n - s.ip_distance_m + 1) + s.gop_size_n - 1) /
                              s.gop_size_n +
                          1
                    : static_cast<int>(
                          std::count(expected_types.begin(), expected_types.end(), 'I'));
            EXPECT_EQ(static_cast<int>(stream_facts.sequence_bit_rate_values.size()), gops);
        }
    }
    std::printf(
        "[ %-22s ] %s %dx%d %d pictures, recon PSNR >= %.1f dB, source luma PSNR mean %.1f "
        "(worst %.1f) dB, %.0f bit/s%s%s\n",
        c.name,
        mode == Mode::Standard ? "Standard"
        : mode == Mode::High   ? "High"
                               : "TwoPass",
        width, height, frame_count, worst_recon, mean_source, worst_source, measured_rate,
        s.constant_bit_rate ? " (CBR)" : " (VBR)", rate_note.c_str());
    std::filesystem::remove_all(dir);
}

using ModeCase = std::tuple<PresetCase, Mode>;

std::string case_name(const ::testing::TestParamInfo<ModeCase>& info) {
    static const char* const kModes[] = {"", "High", "TwoPass"};
    return std::string(std::get<0>(info.param).name) +
           kModes[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Presets, VideoConformance,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Mode::Standard, Mode::High,
                                                              Mode::TwoPass)),
                         case_name);

}  // namespace
}  // namespace zentrova::conformance
