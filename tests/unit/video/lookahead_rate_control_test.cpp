// The look-ahead rate control against a simulated encoder whose pictures take
// true_k[type] * complexity / qscale bits (with some noise), the model's form with
// figures it has to learn: the rate over the clip, the buffer, and bits following scenes.

#include "video/lookahead_rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "video/scene_gop_plan.h"

namespace zentrova {
namespace {

constexpr double kFps = 30000.0 / 1001.0;

struct Clip {
    std::vector<PictureType> types;    // coding order
    std::vector<double> complexities;  // coding order
    std::vector<int> scene;            // coding order
};

// Scenes of `length` pictures whose complexity is `levels[s]` (I pictures four times the
// level: their cost is detail, not change), cut into GOPs of 12 with a cut at every scene.
Clip make_clip(const std::vector<double>& levels, int length) {
    std::vector<int> cuts;
    for (size_t s = 1; s < levels.size(); ++s) cuts.push_back(static_cast<int>(s) * length);
    const int count = static_cast<int>(levels.size()) * length;
    Clip clip;
    for (const CodingStep& step : plan_coding_order(count, 12, 3, cuts)) {
        const int s = step.display_number / length;
        const double level = levels[static_cast<size_t>(s)];
        clip.types.push_back(step.picture_coding_type);
        clip.complexities.push_back(step.picture_coding_type == PictureType::I ? 4.0 * level
                                                                               : level);
        clip.scene.push_back(s);
    }
    return clip;
}

struct Outcome {
    std::vector<double> bits;
    std::vector<double> qscales;
    double total = 0.0;
    int over_limit = 0;  // codings the caller would have had to redo
    double stuffing = 0.0;
};

// `fill`: a picture that would leave stuffing behind is coded again at filling_qscale(), as
// the encoder does.
Outcome run(const Clip& clip, const LookaheadRateConfig& config, double true_scale,
            const std::vector<double>& complexities, unsigned seed, bool fill = false) {
    LookaheadRateControl rc;
    rc.start(config, clip.types, complexities);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(0.85, 1.15);
    static constexpr double kTrueK[3] = {1.0, 0.8, 0.6};
    Outcome out;
    for (size_t i = 0; i < clip.types.size(); ++i) {
        const int n = static_cast<int>(i);
        const double q = rc.picture_qscale(n);
        double coded = nearest_mquant(q, config.non_linear_scale);
        const double factor = noise(random);
        const auto size = [&] {
            return std::ceil(true_scale * kTrueK[picture_type_index(clip.types[i])] *
                             clip.complexities[i] / coded * factor / 8.0) *
                   8.0;
        };
        double bits = size();
        if (fill && config.constant_bit_rate) {
            const double finer = rc.filling_qscale(bits, coded);
            if (finer > 0.0) {
                EXPECT_LT(finer, coded);
                coded = nearest_mquant(finer, config.non_linear_scale);
                bits = size();
            }
        }
        if (config.constant_bit_rate) {
            // The encoder codes a picture that would underflow again, coarser.
            while (bits > rc.underflow_limit() && coded < rc.qscale_limit()) {
                ++out.over_limit;
                coded = nearest_mquant(coded * 1.25 + 1.0, config.non_linear_scale);
                bits = size();
            }
            const double stuffing = std::ceil(rc.stuffing_bits(bits) / 8.0) * 8.0;
            out.stuffing += stuffing;
            bits += stuffing;
        }
        rc.end_picture(n, bits, coded);
        out.bits.push_back(bits);
        out.qscales.push_back(coded);
        out.total += bits;
    }
    return out;
}

TEST(LookaheadRateControl, ConstantRateKeepsTheBufferAndTheRate) {
    const Clip clip = make_clip({1.0, 6.0, 0.5, 3.0, 1.5, 8.0}, 50);
    for (const double scale : {1e5, 3e5, 6e5}) {
        SCOPED_TRACE(::testing::Message() << "true scale " << scale);
        LookaheadRateConfig config;
        config.bit_rate = 1500000;
        config.frame_rate = kFps;
        config.buffer_bits = 112 * 16384.0;
        config.non_linear_scale = true;
        config.window = 60;
        const Outcome out = run(clip, config, scale, clip.complexities, 7);
        // Only while the model has not learnt the figures (the first I picture, with a model
        // a million times off) does a picture need coding again.
        EXPECT_LE(out.over_limit, 80);
        // Replay: 7/8 full at the start, filled at the rate, every picture whole.
        double fullness = std::floor(config.buffer_bits * 7.0 / 8.0), lowest = fullness;
        for (double b : out.bits) {
            EXPECT_LE(b, fullness);
            EXPECT_LE(fullness, config.buffer_bits);
            fullness -= b;
            lowest = std::min(lowest, fullness);
            fullness += config.bit_rate / kFps;
        }
        const double seconds = static_cast<double>(clip.types.size()) / kFps;
        // Coarse quantisers are reachable everywhere: the rate holds within 1 %. At the
        // finest quantiser the pictures are simply small, and stuffing fills the buffer.
        EXPECT_NEAR(out.total / seconds / config.bit_rate, 1.0, 0.01);
        if (scale >= 3e5) {
            EXPECT_LT(lowest, 0.5 * config.buffer_bits) << "the buffer is there to be used";
        }
    }
}

TEST(LookaheadRateControl, PicturesThatWouldOverflowAreCodedFinerInstead) {
    // The look-ahead sees the third scene eight times harder than it codes: the model keeps
    // its quantisers coarse and the buffer fills.
    const Clip clip = make_clip({2.0, 2.0, 2.0, 2.0}, 60);
    std::vector<double> seen = clip.complexities;
    for (size_t i = 0; i < seen.size(); ++i)
        if (clip.scene[i] == 2) seen[i] *= 8.0;
    LookaheadRateConfig config;
    config.bit_rate = 600000;
    config.frame_rate = kFps;
    config.buffer_bits = 20 * 16384.0;
    config.window = 60;
    const Outcome stuffed = run(clip, config, 1e5, seen, 3, false);
    const Outcome filled = run(clip, config, 1e5, seen, 3, true);
    ASSERT_GT(stuffed.stuffing, 0.0);
    EXPECT_LT(filled.stuffing, 0.5 * stuffed.stuffing);
    double fullness = std::floor(config.buffer_bits * 7.0 / 8.0);
    for (double b : filled.bits) {
        // (stuffing counts in the picture's bits)
        EXPECT_LE(b, fullness) << "no underflow";
        fullness += config.bit_rate / kFps - b;
        EXPECT_LE(fullness, config.buffer_bits) << "no overflow";
    }
    const double seconds = static_cast<double>(clip.types.size()) / kFps;
    EXPECT_NEAR(filled.total / seconds / config.bit_rate, 1.0, 0.01);
}

TEST(LookaheadRateControl, BitsFollowTheScenes) {
    // Scene 1 is six times as hard as scene 0: with a buffer of two seconds it gets far
    // more bits, at a quantiser that differs far less than the bits do.
    const Clip clip = make_clip({1.0, 6.0, 1.0}, 30);
    LookaheadRateConfig config;
    config.bit_rate = 3000000;
    config.frame_rate = kFps;
    config.buffer_bits = 2.0 * config.bit_rate;
    config.non_linear_scale = true;
    config.window = 60;
    const Outcome out = run(clip, config, 3e5, clip.complexities, 3);
    double bits[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (size_t i = 0; i < out.bits.size(); ++i) {
        bits[clip.scene[i]] += out.bits[i];
        q[clip.scene[i]] += out.qscales[i];
    }
    EXPECT_GT(bits[1], 1.5 * bits[0]);
    EXPECT_LT(q[1] / q[0], 3.0);
}

TEST(LookaheadRateControl, TwoPassesMeetTheAverage) {
    const Clip clip = make_clip({1.0, 6.0, 0.5, 3.0, 1.5, 8.0}, 50);
    for (const double average : {800000.0, 1500000.0, 6000000.0}) {
        SCOPED_TRACE(::testing::Message() << "average " << average);
        LookaheadRateConfig config;
        config.bit_rate = average;
        config.frame_rate = kFps;
        config.buffer_bits = 112 * 16384.0;
        config.non_linear_scale = true;
        config.constant_bit_rate = false;
        // The first pass's measurement: bits times qscale, off by a per-type factor the
        // second pass has to learn.
        std::vector<double> measured(clip.complexities.size());
        for (size_t i = 0; i < measured.size(); ++i)
            measured[i] =
                3e5 * clip.complexities[i] * (clip.types[i] == PictureType::I ? 1.3 : 0.7);
        const Outcome out = run(clip, config, 3e5, measured, 11);
        const double seconds = static_cast<double>(clip.types.size()) / kFps;
        EXPECT_NEAR(out.total / seconds / average, 1.0, 0.01);
    }
}

TEST(LookaheadRateControl, NearestMquantOfEitherScale) {
    EXPECT_EQ(nearest_mquant(0.3, false), 2);
    EXPECT_EQ(nearest_mquant(7.1, false), 8);
    EXPECT_EQ(nearest_mquant(500.0, false), 62);
    EXPECT_EQ(nearest_mquant(0.3, true), 1);
    EXPECT_EQ(nearest_mquant(27.0, true), 28);
    EXPECT_EQ(nearest_mquant(500.0, true), 112);
}

}  // namespace
}  // namespace zentrova
