#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "video/rate_control.h"

namespace zentrova {
namespace {

RateControlConfig cbr_25fps() {
    RateControlConfig c;
    c.bit_rate = 1150000.0;
    c.frame_rate = 25.0;
    c.frame_rate_code = 3;
    c.vbv_buffer_size = 20;
    c.constant_bit_rate = true;
    return c;
}

struct FlatPicture {
    PictureGeometry g = make_picture_geometry(32, 32, 1, true);
    std::vector<uint8_t> luma = std::vector<uint8_t>(32 * 32, 100);
    std::vector<MacroblockInfo> mbinfo = std::vector<MacroblockInfo>(4);
};

// The activity is 1 + the smallest variance of the four 8x8 blocks, each block on its own:
// blocks that differ in level and spread, in a picture wider than the macroblock.
TEST(RateControl, ActivityIsOnePlusTheSmallestBlockVariance) {
    constexpr int lx = 48;
    std::vector<uint8_t> luma(static_cast<size_t>(lx) * 16);
    uint32_t seed = 5;
    for (int trial = 0; trial < 50; ++trial) {
        const int spread[4] = {trial % 7 * 40, 255, trial % 3, 17 * (trial % 5)};
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < lx; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int b = (y / 8) * 2 + (x % 16) / 8;
                const int v = (x < 16 ? 10 : 200) +
                              static_cast<int>((seed >> 16) % 256) * spread[b] / 255 / 2;
                luma[static_cast<size_t>(y * lx + x)] = static_cast<uint8_t>(std::min(v, 255));
            }
        }
        double smallest = 1e9;
        for (int b = 0; b < 4; ++b) {
            double sum = 0, sum_sq = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const double v =
                        luma[static_cast<size_t>((8 * (b / 2) + y) * lx + 8 * (b % 2) + x)];
                    sum += v;
                    sum_sq += v * v;
                }
            }
            smallest = std::min(smallest, sum_sq / 64.0 - (sum / 64.0) * (sum / 64.0));
        }
        ASSERT_DOUBLE_EQ(macroblock_activity(luma.data(), lx, 0, 0), 1.0 + smallest) << trial;
    }
}

TEST(RateControl, FirstGopNumbers) {
    RateControl rc;
    rc.reset();
    rc.init_sequence(cbr_25fps());
    EXPECT_EQ(rc.reaction_parameter(), 92000);
    EXPECT_EQ(rc.complexity(PictureType::I), 1600000);
    EXPECT_EQ(rc.complexity(PictureType::P), 600000);
    EXPECT_EQ(rc.complexity(PictureType::B), 420000);
    EXPECT_EQ(rc.initial_fullness(PictureType::I), 29677);
    EXPECT_EQ(rc.initial_fullness(PictureType::P), 29677);
    EXPECT_EQ(rc.initial_fullness(PictureType::B), 41548);
    rc.init_gop(3, 6);
    EXPECT_DOUBLE_EQ(rc.gop_bits_left(), 460000.0);
    FlatPicture p;
    rc.init_picture(PictureType::I, p.luma.data(), p.g, p.mbinfo.data(), 0);
    EXPECT_DOUBLE_EQ(rc.target_bits(), 141538.0);
    EXPECT_DOUBLE_EQ(p.mbinfo[0].act, 1.0);  // flat blocks: variance 0
}

TEST(RateControl, MinimumTargetIsOnePictureShare) {
    RateControl rc;
    rc.reset();
    rc.init_sequence(cbr_25fps());
    rc.init_gop(3, 6);
    // Spend far more than the GOP had, so the budget runs out.
    FlatPicture p;
    rc.init_picture(PictureType::I, p.luma.data(), p.g, p.mbinfo.data(), 0);
    for (int k = 0; k < 4; ++k) rc.mquant(k, 0, p.mbinfo.data(), 0);
    rc.update_picture(PictureType::I, 10000000);
    rc.init_picture(PictureType::I, p.luma.data(), p.g, p.mbinfo.data(), 10000000);
    EXPECT_DOUBLE_EQ(rc.target_bits(), 5750.0);
}

TEST(RateControl, CarriedFullnessNeverNegative) {
    RateControl rc;
    rc.reset();
    rc.init_sequence(cbr_25fps());
    rc.init_gop(3, 6);
    FlatPicture p;
    rc.init_picture(PictureType::I, p.luma.data(), p.g, p.mbinfo.data(), 0);
    rc.update_picture(PictureType::I, 100);  // 100 bits against a target of 141538
    EXPECT_EQ(rc.initial_fullness(PictureType::I), 0);
}

TEST(RateControl, LinearQuantiserHold) {
    // Qj = dj * 31 / r with N_act = 1 (activity equal to the average): a first I picture that
    // spends almost nothing empties the virtual buffer (d0i = 0), so in the second one the
    // bits spent alone choose Qj, down to the smallest quantisers.
    struct Case {
        int previous;
        double wanted_q;  // Qj * N_act before doubling
        int expected;
    };
    const Case cases[] = {
        {10, 6.4, 10},   // 13 -> rounded 12: within 4 of 10, held
        {10, 3.0, 6},    // falls to 6: below 8, no hold
        {10, 3.6, 10},   // 8, the smallest value that is held: within 4 of 10
        {6, 4.0, 6},     // 8 is within 4 of 6: held, though 6 itself is below 8
        {58, 35.0, 58},  // 70 -> limited to 62, then held at 58
        {50, 35.0, 62},  // 62 is 12 away from 50
        {10, 0.2, 2},    // below 2: forced to 2, no hold
        {12, 7.0, 12},   // 14 is within 4 of 12: held
        {12, 8.0, 12},   // 16: a change of exactly 4 is still held
        {12, 8.6, 18},   // 18: a change of 6 is not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.previous << " " << c.wanted_q);
        RateControl rc;
        rc.reset();
        rc.init_sequence(cbr_25fps());
        rc.init_gop(3, 6);
        FlatPicture p;
        // With act equal to the average the normalised activity is 1: 400 everywhere.
        rc.init_picture(PictureType::I, p.luma.data(), p.g, p.mbinfo.data(), 0);
        for (MacroblockInfo& mb : p.mbinfo) mb.act = 400.0;
        for (int k = 0; k < 4; ++k) rc.mquant(k, 0, p.mbinfo.data(), 0);
        rc.update_picture(PictureType::I, 100);
        ASSERT_EQ(rc.initial_fullness(PictureType::I), 0);

        rc.init_picture(PictureType::I, p.luma.data(), p.g, p.mbinfo.data(), 100);
        for (MacroblockInfo& mb : p.mbinfo) mb.act = 400.0;
        rc.set_previous_mquant(c.previous);
        const double bits = c.wanted_q * rc.reaction_parameter() / 31.0;
        EXPECT_EQ(rc.mquant(0, 0, p.mbinfo.data(), 100 + static_cast<uint64_t>(bits + 0.5)),
                  c.expected);
    }
}

TEST(RateControl, FirstPictureVbvDelay) {
    RateControl rc;
    rc.reset();
    rc.init_sequence(cbr_25fps());
    // trunc(20 * 16384 * 7 / 8) * 90000 / 1150000 = 22438.96 ticks for the first picture.
    const uint64_t header_bits = 1000;
    const uint16_t delay = rc.compute_vbv_delay(PictureType::I, header_bits);
    EXPECT_NEAR(rc.decoding_time(), 22438.96, 0.01);
    EXPECT_EQ(delay, static_cast<uint16_t>(22438.956521739 - 1000 * 90000.0 / 1150000.0));
    // Then one frame period per picture (the I/P delay trails by one reference).
    rc.compute_vbv_delay(PictureType::P, 200000);
    EXPECT_NEAR(rc.decoding_time(), 22438.96 + 3600.0, 0.01);
    rc.compute_vbv_delay(PictureType::B, 300000);
    EXPECT_NEAR(rc.decoding_time(), 22438.96 + 7200.0, 0.01);
    // A buffer that ran dry is clamped at 0.
    EXPECT_EQ(rc.compute_vbv_delay(PictureType::B, 100000000), 0);
}

TEST(RateControl, SecondWindows) {
    for (auto [code, length] : {std::pair{3, 25}, std::pair{4, 30}, std::pair{1, 24}}) {
        RateControl rc;
        RateControlConfig c = cbr_25fps();
        c.frame_rate_code = code;
        rc.init_sequence(c);
        for (int i = 1; i < length; ++i) rc.measure_second_window(static_cast<uint64_t>(i) * 1000);
        EXPECT_EQ(rc.max_window_bits(), 0u) << "shorter than one window";
        rc.measure_second_window(static_cast<uint64_t>(length) * 1000);
        EXPECT_EQ(rc.max_window_bits(), static_cast<uint32_t>(length) * 1000);
        // A smaller later window leaves the maximum alone.
        for (int i = 1; i <= length; ++i)
            rc.measure_second_window(static_cast<uint64_t>(length) * 1000 +
                                     static_cast<uint64_t>(i) * 10);
        EXPECT_EQ(rc.max_window_bits(), static_cast<uint32_t>(length) * 1000);
    }
}

}  // namespace
}  // namespace zentrova
