// Whole High-mode encodes of avigen clips: constant-rate streams keep their buffer and
// rate, scene cuts get I pictures, two passes meet the average under the ceiling, and
// neither depends on the thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "avigen/avi_writer.h"
#include "verify/vbv_replay.h"
#include "video/video_encoder.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

// Matches the clip rate of 30000/1001 set in make_clip, so a picture count divided by it gives
// seconds: 90 pictures last about 3.003 s.
constexpr double kNtscFps = 30000.0 / 1001.0;

// Writes an avigen clip at that rate with the given size, length and scene cuts to a temporary
// path; a failed write is reported without stopping the test.
std::string make_clip(const std::string& name, uint32_t w, uint32_t h, uint32_t frames,
                      std::vector<uint32_t> cuts) {
    avigen::AviDesc d;
    d.video.width = w;
    d.video.height = h;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = frames;
    d.video.cut_frames = std::move(cuts);
    const std::string path = test::temp_path(name);
    EXPECT_TRUE(avigen::write_avi(d, path).ok);
    return path;
}

// Result of one encode; ok is false unless both prepare and run succeed.
struct HighEncode {
    bool ok = false;
    std::vector<uint8_t> stream;
    std::map<int, PictureType> types;  // display number -> picture type, as reconstructed
    double frame_rate = 0.0;
    // Every value the reporter received, in order, for the progress check.
    std::vector<int> progress;
};

// Settings are taken by value, so forcing High quality leaves the caller's copy untouched. The
// calls follow the encoder's order: open the source, prepare, run, then stop and close; the stream
// file is read only after the close.
HighEncode encode_high(EncodingSettings s, int threads) {
    s.video_quality = VideoQuality::High;
    HighEncode out;
    test::RecordingReporter reporter;
    AbortFlag abort{0};
    SourceAvi source;
    VideoEncoder encoder(EngineContext{s, reporter, abort}, source);
    encoder.set_threads(threads);
    // Keyed by display number, so iterating the map later yields display order whatever the coding
    // order was.
    encoder.set_reconstruction_observer(
        [&](int display, PictureType type, ConstPlanePointers) { out.types[display] = type; });
    EXPECT_TRUE(encoder.open_source_avi());
    // The && skips run when prepare fails.
    out.ok = encoder.prepare() && encoder.run();
    out.frame_rate = encoder.setup().frame_rate;
    encoder.stop();
    encoder.close_source_avi();
    // The streamed message is evaluated only when the check fails, so front() is reached only when
    // at least one error exists.
    EXPECT_TRUE(reporter.errors.empty()) << reporter.errors.front();
    out.stream = test::read_file(s.video_stream_path);
    out.progress = reporter.progress_values;
    return out;
}

// Summed as double; the rate checks divide this total by seconds and by a rate.
double stream_bits(const std::vector<uint64_t>& pictures) {
    double total = 0.0;
    for (uint64_t b : pictures) total += static_cast<double>(b);
    return total;
}

struct RateCase {
    const char* name;
    SystemType system;
    int kbps;
    uint32_t width, height, frames;
};

// All three cases encode the same 90-frame clip with cuts at 31 and 62 on one thread, then replay
// the decoder buffer at the nominal rate; the buffer size is in units of 16384 bits, so 112 units
// give 1835008 bits.
TEST(HighMode, ConstantRateStreamsKeepTheBufferAndTheRate) {
    const RateCase cases[] = {
        {"VideoCd", SystemType::Vcd, 1150, 352, 240, 90},
        {"DvdLowRate", SystemType::Dvd, 1500, 352, 240, 90},
        {"DvdHighRate", SystemType::Dvd, 8000, 352, 240, 60},
    };
    const std::string avi = make_clip("high_cbr.avi", 352, 240, 90, {31, 62});
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EncodingSettings s = test::preset_settings(c.system, 3, c.kbps, false, 29.97f);
        s.source_path = avi;
        // Each case overwrites the same output file, which is read back before the next case runs.
        s.video_stream_path = test::temp_path("high_cbr.mpv");
        const HighEncode e = encode_high(s, 1);
        ASSERT_TRUE(e.ok);
        const std::vector<uint64_t> pictures = picture_sizes_in_bits(e.stream);
        ASSERT_EQ(pictures.size(), 90u);
        const ConstantRateReplay replay = replay_constant_rate_buffer(
            pictures, s.bit_rate, s.vbv_buffer_size * 16384.0, kNtscFps);
        EXPECT_EQ(replay.underflows, 0) << "first at picture " << replay.first_underflow;
        EXPECT_EQ(replay.overflows, 0) << "first at picture " << replay.first_overflow;
        const double seconds = static_cast<double>(pictures.size()) / kNtscFps;
        // Average rate over the clip within 1 % of nominal: at 1150 kbit/s the 90 pictures should
        // total about 3.45 Mbit.
        EXPECT_NEAR(stream_bits(pictures) / seconds / s.bit_rate, 1.0, 0.01);
    }
}

TEST(HighMode, SceneCutsGetIPicturesAndNothingElseDoes) {
    const std::string avi = make_clip("high_cuts.avi", 176, 144, 50, {17, 30});
    EncodingSettings s = test::preset_settings(SystemType::Dvd, 3, 1500, false, 29.97f);
    s.source_path = avi;
    s.video_stream_path = test::temp_path("high_cuts.mpv");
    const HighEncode e = encode_high(s, 1);
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.types.size(), 50u);
    std::string types;
    // The literal indexes I, P and B by picture_type_index, and the map keeps display order, so
    // position k holds picture k's type.
    for (const auto& [display, type] : e.types) types += "IPB"[picture_type_index(type)];
    // Cuts at 17 and 30 (the picture before each a reference); the regular I picture due
    // 12 after the first cut gives way to the cut right after it; the last picture is a
    // reference.
    EXPECT_EQ(types, "IBBPBBPBBPBBIBBPPIBBPBBPBBPBBPIBBPBBPBBPBBIBBPBBPP");
}

// Ceiling of 4000 kbit/s with averages of 900 and 3000 kbit/s. The replay at the ceiling counts
// only underflows, and the densest window of 30 pictures, about one second, must carry no more
// bits than the ceiling rate.
TEST(HighMode, TwoPassesMeetTheAverageUnderTheCeiling) {
    const std::string avi = make_clip("high_two_pass.avi", 352, 240, 90, {45});
    for (const int average_kbps : {900, 3000}) {
        SCOPED_TRACE(average_kbps);
        EncodingSettings s = test::preset_settings(SystemType::Dvd, 3, 4000, true, 29.97f);
        s.source_path = avi;
        s.video_stream_path = test::temp_path("high_two_pass.mpv");
        // In bits per second, like bit_rate and max_bit_rate.
        s.two_pass_bit_rate = average_kbps * 1000.0;
        const HighEncode e = encode_high(s, 1);
        ASSERT_TRUE(e.ok);
        const std::vector<uint64_t> pictures = picture_sizes_in_bits(e.stream);
        ASSERT_EQ(pictures.size(), 90u);
        const double seconds = static_cast<double>(pictures.size()) / kNtscFps;
        EXPECT_NEAR(stream_bits(pictures) / seconds / s.two_pass_bit_rate, 1.0, 0.01);
        const BufferReplay replay = replay_variable_rate_buffer(
            pictures, s.max_bit_rate, s.vbv_buffer_size * 16384.0, kNtscFps);
        EXPECT_EQ(replay.underflows, 0) << "first at picture " << replay.first_underflow;
        EXPECT_LE(peak_window_bits(pictures, 30), s.max_bit_rate);
    }
}

// The look-ahead and the passes share one progress run: it never goes back, and ends at 100.
TEST(HighMode, ProgressRunsOnceThroughLookAheadAndPasses) {
    // 70 frames with no cuts; when two_pass is true, both passes report into the same progress run
    // that is checked here.
    const std::string avi = make_clip("high_progress.avi", 64, 48, 70, {});
    for (const bool two_pass : {false, true}) {
        EncodingSettings s = test::preset_settings(SystemType::Dvd, 3, 1500, two_pass, 29.97f);
        s.source_path = avi;
        if (two_pass) s.two_pass_bit_rate = 1000000.0;
        s.video_stream_path = test::temp_path("high_progress.mpv");
        const HighEncode e = encode_high(s, 1);
        ASSERT_TRUE(e.ok);
        ASSERT_FALSE(e.progress.empty());
        // is_sorted accepts equal neighbours, so repeated values pass and only a drop fails.
        EXPECT_EQ(e.progress.front(), 0);
        EXPECT_EQ(e.progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(e.progress.begin(), e.progress.end()))
            << (two_pass ? "two passes" : "one pass");
    }
}

// One-thread and two-thread encodes of the same settings go to separate files so their bytes can
// be compared.
TEST(HighMode, TwoThreadsWriteTheSameStream) {
    const std::string avi = make_clip("high_threads.avi", 176, 144, 40, {20});
    for (const bool two_pass : {false, true}) {
        EncodingSettings s = test::preset_settings(SystemType::Dvd, 3, 1500, two_pass, 29.97f);
        s.source_path = avi;
        if (two_pass) s.two_pass_bit_rate = 1000000.0;
        s.video_stream_path = test::temp_path("high_threads1.mpv");
        const HighEncode one = encode_high(s, 1);
        s.video_stream_path = test::temp_path("high_threads2.mpv");
        const HighEncode two = encode_high(s, 2);
        ASSERT_TRUE(one.ok && two.ok);
        // Keeps two near-empty streams from passing as equal.
        EXPECT_GT(one.stream.size(), 1000u);
        EXPECT_TRUE(one.stream == two.stream) << (two_pass ? "two passes" : "constant rate");
    }
}

}  // namespace
}  // namespace zentrova
