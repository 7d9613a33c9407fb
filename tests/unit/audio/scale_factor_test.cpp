#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <random>

#include "audio/audio_kernels.h"
#include "audio/audio_tables.h"
#include "audio/scale_factors.h"

namespace zentrova::audio {
namespace {

int linear_index(double peak) {
    int best = 0;
    for (int j = 0; j <= 62; ++j)
        if (kScaleFactorValues[static_cast<std::size_t>(j)] >= peak) best = j;
    return best;
}

TEST(ScaleFactorIndex, SilenceGets62) {
    EXPECT_EQ(scale_factor_index(0.0), 62);
    const double zeros[12 * 32] = {};
    EXPECT_EQ(scale_factor_index_of(zeros, 32), 62);
}

// The search gives the largest index whose value still covers the peak, for peaks on, just
// above and just below every table value and across the whole range.
TEST(ScaleFactorIndex, SearchMatchesDefinition) {
    for (int j = 0; j <= 62; ++j) {
        const double v = kScaleFactorValues[static_cast<std::size_t>(j)];
        for (double peak : {v, v * (1 + 1e-12), v * (1 - 1e-12), v * 0.9, v * 1.1}) {
            EXPECT_EQ(scale_factor_index(peak), linear_index(peak)) << "peak " << peak;
        }
    }
    // A dense sweep over every octave the table spans and beyond, neighbours included.
    for (double peak = 1e-7; peak < 4.0; peak *= 1.0003) {
        for (double p : {peak, std::nextafter(peak, 0.0), std::nextafter(peak, 8.0)})
            ASSERT_EQ(scale_factor_index(p), linear_index(p)) << "peak " << p;
    }
    for (int j = 0; j <= 62; ++j) {
        const double v = kScaleFactorValues[static_cast<std::size_t>(j)];
        for (double peak : {std::nextafter(v, 0.0), std::nextafter(v, 8.0)})
            EXPECT_EQ(scale_factor_index(peak), linear_index(peak)) << "peak " << peak;
    }
    EXPECT_EQ(scale_factor_index(4.9e-324), 62);  // the smallest subnormal
    EXPECT_EQ(scale_factor_index(1e300), 0);
    EXPECT_EQ(scale_factor_index(1e-9), 62);
    EXPECT_EQ(scale_factor_index(1.0), 3);
    EXPECT_EQ(scale_factor_index(1.0000001), 2);
}

TEST(ScaleFactorIndex, UsesLargestMagnitudeOfTwelveSamples) {
    double samples[12 * 32] = {};
    samples[5 * 32] = -0.6;  // negative peak counts by magnitude
    samples[7 * 32] = 0.3;
    samples[3] = 1.9;  // another subband: not looked at
    EXPECT_EQ(scale_factor_index_of(samples, 32), linear_index(0.6));
}

// Every kernel set finds the reference indices: random parts, silent subbands, and peaks on
// and next to the table's values, of either sign.
TEST(ScaleFactorIndex, EveryKernelSetMatchesTheReference) {
    std::mt19937 random(21);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> index(0, 62);
    for (const AudioKernels* k : available_audio_kernels()) {
        for (int trial = 0; trial < 300; ++trial) {
            std::array<std::array<double, 32>, 12> rows{};
            for (auto& row : rows)
                for (int sb = 0; sb < 32; ++sb) {
                    const double scale = std::pow(2.0, -(trial % 23));
                    row[static_cast<std::size_t>(sb)] = sb % 7 == 3 ? 0.0 : uniform(random) * scale;
                }
            // One sample per subband on or next to a table value.
            for (int sb = 0; sb < 32; sb += 2) {
                const double v = kScaleFactorValues[static_cast<std::size_t>(index(random))];
                const double peak =
                    trial % 3 == 0 ? v : std::nextafter(v, trial % 3 == 1 ? 0.0 : 4.0);
                rows[static_cast<std::size_t>(trial % 12)][static_cast<std::size_t>(sb)] =
                    sb % 4 == 0 ? peak : -peak;
            }
            int32_t expected[32], got[32];
            std::fill(std::begin(got), std::end(got), -7);
            scale_factor_indices_of_rows(rows.front().data(), 32, expected);
            k->scale_factor_indices(rows.front().data(), 30, got);
            for (int sb = 0; sb < 30; ++sb)
                ASSERT_EQ(got[sb], expected[sb]) << k->name << " trial " << trial << " sb " << sb;
            EXPECT_EQ(got[30], -7) << k->name << ": wrote past the count";
        }
    }
}

struct ScfsiCase {
    std::array<int, 3> in;
    int scfsi;
    std::array<int, 3> sent;
};

// One case per pattern of the transmission table.
TEST(Scfsi, PatternsAndTheirActions) {
    const ScfsiCase cases[] = {
        {{10, 20, 30}, 0, {10, 20, 30}},  // d1 <= -3, d2 <= -3: 123
        {{10, 20, 21}, 3, {10, 20, 20}},  // d1 <= -3, d2 in (-3,0): 122
        {{10, 20, 20}, 3, {10, 20, 20}},  // d1 <= -3, d2 = 0: 122
        {{10, 20, 18}, 3, {10, 18, 18}},  // d1 <= -3, d2 in (0,3): 133
        {{10, 11, 20}, 1, {10, 10, 20}},  // d1 in (-3,0), d2 <= -3: 113
        {{10, 11, 12}, 2, {10, 10, 10}},  // d1 in (-3,0), d2 in (-3,0): 111
        {{10, 12, 11}, 2, {10, 10, 10}},  // d1 in (-3,0), d2 in (0,3): 444, scf0 smaller
        {{12, 13, 11}, 2, {11, 11, 11}},  // 444 with scf2 the smaller
        {{10, 10, 10}, 2, {10, 10, 10}},  // all equal: 111
        {{10, 10, 8}, 2, {8, 8, 8}},      // d1 = 0, d2 in (0,3): 333
        {{12, 10, 11}, 2, {10, 10, 10}},  // d1 in (0,3), d2 in (-3,0): 222
        {{12, 11, 10}, 2, {10, 10, 10}},  // d1 in (0,3), d2 in (0,3): 333
        {{12, 11, 5}, 0, {12, 11, 5}},    // d1 in (0,3), d2 >= 3: 123
        {{20, 10, 11}, 3, {20, 10, 10}},  // d1 >= 3, d2 in (-3,0): 122
        {{20, 10, 5}, 0, {20, 10, 5}},    // d1 >= 3, d2 >= 3: 123
        {{10, 10, 5}, 1, {10, 10, 5}},    // d1 = 0, d2 >= 3: 113
    };
    for (const ScfsiCase& c : cases) {
        std::array<int, 3> scf = c.in;
        EXPECT_EQ(choose_scfsi(scf), c.scfsi) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        EXPECT_EQ(scf, c.sent) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        // What is sent never has a smaller value (larger index) than the part needs.
        for (int p = 0; p < 3; ++p) EXPECT_LE(scf[p], c.in[p]);
    }
}

}  // namespace
}  // namespace zentrova::audio
