// The ceiling model of variable-rate streams against an independent replay of the decoder's
// buffer and of the per-second windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "avigen/avi_writer.h"
#include "verify/vbv_replay.h"
#include "video/vbr_ceiling.h"
#include "video/video_encoder.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

constexpr double kRate = 9000000.0;
constexpr double kBuffer = 1835008.0;
constexpr double kFps = 30000.0 / 1001.0;
constexpr int kWindow = 30;
constexpr double kShare = kRate / kWindow;

// Pictures that want `wanted` bits each get what the ceiling allows at most.
std::vector<uint64_t> code_pictures(VbrCeiling& ceiling, const std::vector<double>& wanted,
                                    int* clamped = nullptr) {
    std::vector<uint64_t> taken;
    for (double w : wanted) {
        const double allowance = ceiling.allowance();
        double bits = w;
        if (bits > allowance) {
            bits = std::floor(allowance / 8) * 8;
            if (clamped) ++*clamped;
        }
        ceiling.end_picture(bits);
        taken.push_back(static_cast<uint64_t>(bits));
    }
    return taken;
}

TEST(VbrCeiling, PicturesCodedWithinTheAllowanceKeepTheBufferAndTheWindows) {
    struct Case {
        const char* name;
        double easy, hard;  // sizes as multiples of an even share
        int easy_pictures;
    };
    const Case cases[] = {
        {"hard from the start", 0.0, 1.3, 0},
        {"much too hard", 0.0, 4.0, 0},
        {"hard after a full buffer", 0.3, 2.0, 95},
        {"I pictures far above the rest", 0.5, 1.1, 40},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(7);
        std::vector<double> wanted;
        for (int i = 0; i < 400; ++i) {
            const double scale = i < c.easy_pictures ? c.easy : c.hard;
            const double type_factor = i % 12 == 0 ? 3.0 : i % 3 == 0 ? 1.4 : 0.8;
            const double bits =
                scale * type_factor * kShare * (0.8 + 0.4 * (rng() % 1000) / 1000.0);
            wanted.push_back(8 * std::floor(bits / 8));  // whole bytes, as pictures are
        }
        VbrCeiling ceiling;
        ceiling.start(kRate, kBuffer, kFps, kWindow);
        const std::vector<uint64_t> taken = code_pictures(ceiling, wanted);
        const BufferReplay replay = replay_variable_rate_buffer(taken, kRate, kBuffer, kFps);
        EXPECT_EQ(replay.underflows, 0) << c.name << ", first at " << replay.first_underflow;
        EXPECT_LE(peak_window_bits(taken, kWindow), kRate) << c.name;
        // Even the last pictures of a window keep most of their share.
        for (size_t i = 0; i < taken.size(); ++i) {
            EXPECT_GE(static_cast<double>(taken[i]) + 8, std::min(wanted[i], 0.9 * kShare))
                << c.name << " picture " << i;
        }
    }
}

TEST(VbrCeiling, MaterialUnderTheCeilingIsNeverTouched) {
    // Every picture below the reserved part of a share, and a large I picture at the start
    // of each window after a second of such pictures.
    std::vector<double> wanted;
    for (int i = 0; i < 300; ++i) wanted.push_back(i % 30 == 0 ? 1100000.0 : 0.25 * kShare);
    VbrCeiling ceiling;
    ceiling.start(kRate, kBuffer, kFps, kWindow);
    int clamped = 0;
    code_pictures(ceiling, wanted, &clamped);
    EXPECT_EQ(clamped, 0);
}

TEST(VbrCeiling, TheBufferNeverHoldsMoreThanItsSize) {
    VbrCeiling ceiling;
    ceiling.start(kRate, kBuffer, kFps, kWindow);
    EXPECT_EQ(ceiling.fullness(), std::floor(kBuffer * 7 / 8));
    for (int i = 0; i < 90; ++i) ceiling.end_picture(1000);
    EXPECT_EQ(ceiling.fullness(), kBuffer);
    // At a window start after a full buffer, the window leaves room for everything else.
    EXPECT_EQ(ceiling.allowance(), std::min(kBuffer, kRate - 8 - 29 * 0.9 * kShare));
}

TEST(VbrCeiling, OnlyVariableRateStreamsHaveACeiling) {
    EncodingSettings s;
    s.system_type = SystemType::Dvd;
    s.bit_rate = 9000000;
    s.max_bit_rate = 9000000;
    s.constant_bit_rate = 1;
    EXPECT_EQ(vbr_ceiling_rate(s), 0.0);
    s.constant_bit_rate = 0;
    EXPECT_EQ(vbr_ceiling_rate(s), 9000000.0);
    s.max_bit_rate = 0;  // the headers get the measured maximum instead
    EXPECT_EQ(vbr_ceiling_rate(s), 0.0);
    s.system_type = SystemType::Mpeg1;  // headers say "variable"; the job's rate is the limit
    s.bit_rate = 104857000;
    EXPECT_EQ(vbr_ceiling_rate(s), 104857000.0);
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

struct CeilingEncode {
    std::vector<uint8_t> stream;
    int raised = 0;
    uint32_t max_window_bits = 0;
    int window_length = 0;
};

CeilingEncode encode_clip(SystemType system, int kbps, bool vbr) {
    avigen::AviDesc d;
    d.video.width = 352;
    d.video.height = 240;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 45;
    const std::string avi = test::temp_path("ceiling.avi");
    EXPECT_TRUE(avigen::write_avi(d, avi).ok);
    EncodingSettings s = test::preset_settings(system, 3, kbps, vbr, 29.97f);
    s.source_path = avi;
    s.video_stream_path = test::temp_path("ceiling.mpv");
    test::RecordingReporter reporter;
    AbortFlag abort{0};
    SourceAvi source;
    VideoEncoder encoder(EngineContext{s, reporter, abort}, source);
    EXPECT_TRUE(encoder.open_source_avi());
    EXPECT_TRUE(encoder.prepare() && encoder.run());
    CeilingEncode out;
    out.raised = encoder.raised_picture_count();
    out.max_window_bits = encoder.max_window_bits();
    encoder.stop();
    encoder.close_source_avi();
    out.stream = test::read_file(s.video_stream_path);
    out.window_length = 30;
    return out;
}

// The stream states the ceiling it keeps: its buffer replayed at the stated rate never runs
// dry, and no second holds more than the stated rate.
TEST(VbrCeiling, AStreamThatNeedsMoreKeepsTheRateItsHeadersState) {
    const CeilingEncode e = encode_clip(SystemType::Dvd, 700, true);
    EXPECT_GT(e.raised, 0) << "the clip must need more than the ceiling";
    const StatedRate stated = stated_rate(e.stream);
    ASSERT_TRUE(stated.found);
    EXPECT_EQ(stated.bit_rate_value, 700000u / 400);
    EXPECT_EQ(stated.vbv_buffer_size_value, 112u);
    const std::vector<uint64_t> pictures = picture_sizes_in_bits(e.stream);
    ASSERT_EQ(pictures.size(), 45u);
    const BufferReplay replay = replay_variable_rate_buffer(
        pictures, stated.bit_rate_value * 400.0, stated.vbv_buffer_size_value * 16384.0, kFps);
    EXPECT_EQ(replay.underflows, 0) << "first at picture " << replay.first_underflow;
    EXPECT_LE(peak_window_bits(pictures, e.window_length), 700000u);
    EXPECT_LE(e.max_window_bits, 700000u);
}

// Video CD players read user data as their own tagged fields: a Video CD has none, other
// kinds carry the encoder's name.
TEST(UserData, OnlyVideoCdStreamsGoWithout) {
    const std::vector<uint8_t> user_data = {0x00, 0x00, 0x01, 0xB2, 'Z', 'e', 'n'};
    for (SystemType system : {SystemType::Vcd, SystemType::Mpeg1, SystemType::Dvd}) {
        const CeilingEncode e = encode_clip(system, 1150, false);
        const bool found = std::search(e.stream.begin(), e.stream.end(), user_data.begin(),
                                       user_data.end()) != e.stream.end();
        EXPECT_EQ(found, system != SystemType::Vcd) << static_cast<int>(system);
    }
}

}  // namespace
}  // namespace zentrova
