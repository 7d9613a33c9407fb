// The rate-distortion refinement of quantised blocks: its bit counts are the writer's, its
// choices never cost more than the plain levels, and it only ever shrinks levels.

#include "video/trellis_quantiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

namespace zentrova {
namespace {

struct BitCounter {
    int bits = 0;
    void put_bits(uint32_t, int n) { bits += n; }
};

TEST(TrellisQuantiser, CoefficientBitsAreWhatTheWriterSpends) {
    for (const bool mpeg1 : {true, false}) {
        for (const int table_one : {0, 1}) {
            for (int run = 0; run < 64; run += 3) {
                for (const int level : {1, 2, 3, 5, 6, 17, 40, 41, 127, 128, 255}) {
                    if (table_one && mpeg1) continue;  // MPEG-1 has one table
                    BitCounter counter;
                    std::string error;
                    ASSERT_TRUE(write_coefficient(counter, run, -level, table_one, mpeg1, error));
                    EXPECT_EQ(coefficient_bits(run, level, table_one, mpeg1, false), counter.bits)
                        << "run " << run << " level " << level << " table " << table_one;
                }
            }
        }
        BitCounter first;
        std::string error;
        ASSERT_TRUE(write_first_coefficient(first, 0, 1, mpeg1, error));
        EXPECT_EQ(coefficient_bits(0, 1, 0, mpeg1, true), first.bits);
    }
}

// The whole-number test 32 |x| > mquant w, lane by lane, at the ends of every range: the
// coefficient's sign and -32768, the largest quantiser and matrix entry, and the ties.
TEST(TrellisQuantiser, CoefficientsPastHalfStepAreThoseNearerTheFirstLevel) {
    std::mt19937 random(23);
    const int16_t extremes[] = {0, 1, -1, 32767, -32767, -32768, 1023, -1023};
    for (const int mquant : {1, 2, 16, 31, 62, 112}) {
        for (int trial = 0; trial < 50; ++trial) {
            int16_t coefficients[64];
            uint8_t matrix[64];
            for (int i = 0; i < 64; ++i) {
                matrix[i] = static_cast<uint8_t>(trial == 0 ? 255 : 1 + random() % 255);
                const int half_step = mquant * matrix[i] / 32;
                const int pick = static_cast<int>(random() % 4);
                const int x = pick == 0   ? extremes[random() % std::size(extremes)]
                              : pick == 1 ? half_step + static_cast<int>(random() % 3) - 1
                                          : static_cast<int>(random() % 2048) - 1024;
                coefficients[i] = static_cast<int16_t>(random() % 2 && x != -32768 ? -x : x);
            }
            uint64_t expected = 0;
            for (int i = 0; i < 64; ++i)
                if (32 * std::abs(coefficients[i]) > mquant * matrix[i])
                    expected |= uint64_t{1} << i;
            EXPECT_EQ(coefficients_past_half_step(coefficients, matrix, mquant), expected)
                << "mquant " << mquant << " trial " << trial;
        }
    }
}

// Squared error of levels against coefficients, plus lambda times the block's bits.
double block_cost(const int16_t* coefficients, const int16_t* levels, bool intra,
                  const QuantiserSetup& setup, int mquant, const BlockCodingOptions& options) {
    double error = 0.0;
    for (int i = intra ? 1 : 0; i < 64; ++i) {
        const int v = std::abs(levels[i]);
        const int w = intra ? setup.intra_matrix[static_cast<size_t>(i)]
                            : setup.non_intra_matrix[static_cast<size_t>(i)];
        const double r = v == 0  ? 0.0
                         : intra ? v * w * mquant / 16.0
                                 : (2 * v + 1) * w * mquant / 32.0;
        const double e = std::abs(coefficients[i]) - r;
        error += e * e;
    }
    BitCounter counter;
    std::string message;
    int dc = 0;
    bool any = intra;
    for (int i = 0; i < 64; ++i) any |= levels[i] != 0;
    if (any) {
        if (intra) {
            EXPECT_TRUE(write_intra_block(counter, levels, true, dc, options, message));
        } else {
            EXPECT_TRUE(write_non_intra_block(counter, levels, options, message));
        }
    }
    return error + kTrellisLambda * mquant * mquant * counter.bits;
}

// Squared error of level v (magnitude) against coefficient x at raster position i.
double level_error(int x, int v, int i, bool intra, const QuantiserSetup& setup, int mquant) {
    const double r =
        v == 0  ? 0.0
        : intra ? v * setup.intra_matrix[static_cast<size_t>(i)] * mquant / 16.0
                : (2 * v + 1) * setup.non_intra_matrix[static_cast<size_t>(i)] * mquant / 32.0;
    return (std::abs(x) - r) * (std::abs(x) - r);
}

// The plain quantiser's levels, and the refinement's from them; returns the scan positions
// the refinement reports.
uint64_t quantise_and_refine(const int16_t* coefficients, bool intra, const QuantiserSetup& setup,
                             int mquant, const BlockCodingOptions& options, int16_t* plain,
                             int16_t* refined) {
    if (intra) {
        quantise_intra_reference(coefficients, plain, 0, setup, mquant);
    } else {
        quantise_non_intra_reference(coefficients, plain, setup, mquant);
    }
    std::copy(plain, plain + 64, refined);
    return refine_quantised_block(coefficients, refined, intra, setup, mquant, options);
}

TEST(TrellisQuantiser, RefinedBlocksCostNoMoreAndRiseOnlyTowardsTheCoefficient) {
    std::mt19937 random(5);
    int raised = 0;
    for (const bool mpeg1 : {true, false}) {
        const QuantiserSetup setup = make_quantiser_setup(mpeg1);
        const BlockCodingOptions options{mpeg1, mpeg1 ? 0 : 1, mpeg1 ? 0 : 1};
        for (int trial = 0; trial < 400; ++trial) {
            const bool intra = trial % 2 == 0;
            const int mquant = 2 + 2 * static_cast<int>(random() % 20);
            // Coefficients falling off with frequency, like a residual's or a picture's.
            int16_t coefficients[64];
            for (int i = 0; i < 64; ++i) {
                const int spread = 400 / (1 + (i % 8) + (i / 8)) + 4;
                coefficients[i] =
                    static_cast<int16_t>(static_cast<int>(random() % (2 * spread + 1)) - spread);
            }
            int16_t plain[64], refined[64];
            const uint64_t positions =
                quantise_and_refine(coefficients, intra, setup, mquant, options, plain, refined);
            bool any = false;
            for (int i = 0; i < 64; ++i) {
                // One level above the plain quantiser's at most, and then only when that
                // reconstruction is nearer the coefficient.
                const int up = std::abs(refined[i]) - std::abs(plain[i]);
                EXPECT_LE(up, 1);
                if (up > 0) {
                    ++raised;
                    EXPECT_LT(
                        level_error(coefficients[i], std::abs(refined[i]), i, intra, setup, mquant),
                        level_error(coefficients[i], std::abs(plain[i]), i, intra, setup, mquant));
                }
                EXPECT_TRUE(refined[i] == 0 || (refined[i] < 0) == (coefficients[i] < 0));
                any |= refined[i] != 0;
            }
            if (intra) {
                EXPECT_EQ(refined[0], plain[0]) << "the DC level stays";
            }
            // What the block writers are handed instead of finding it again.
            EXPECT_EQ(positions, nonzero_scan_positions(refined, options.alternate_scan));
            if (!intra) {
                EXPECT_EQ(positions != 0, any);
            }
            EXPECT_LE(block_cost(coefficients, refined, intra, setup, mquant, options),
                      block_cost(coefficients, plain, intra, setup, mquant, options) + 1e-6)
                << "trial " << trial;
        }
    }
    EXPECT_GT(raised, 0) << "some coefficients take the nearer level above the plain one";
}

// The costs are exact whole numbers: at the ends of the coefficient and quantiser ranges
// (full-scale coefficients, escapes up to the level limit, the largest quantiser) the
// refinement still costs no more than the plain levels.
TEST(TrellisQuantiser, FullScaleBlocksCostNoMore) {
    std::mt19937 random(11);
    for (const bool mpeg1 : {true, false}) {
        const QuantiserSetup setup = make_quantiser_setup(mpeg1);
        const BlockCodingOptions options{mpeg1, mpeg1 ? 0 : 1, mpeg1 ? 0 : 1};
        for (const int mquant : {1, 2, 62, 112}) {
            if (mpeg1 && mquant > 62) continue;
            for (const bool intra : {true, false}) {
                const int limit = intra ? 1023 : 2047;  // the quantisers' input domains
                int16_t coefficients[64];
                for (int i = 0; i < 64; ++i) {
                    const int pick = static_cast<int>(random() % 4);
                    const int magnitude = pick == 0   ? limit
                                          : pick == 1 ? static_cast<int>(random() % (limit + 1))
                                                      : static_cast<int>(random() % 40);
                    coefficients[i] = static_cast<int16_t>(random() % 2 ? magnitude : -magnitude);
                }
                int16_t plain[64], refined[64];
                const uint64_t positions = quantise_and_refine(coefficients, intra, setup, mquant,
                                                               options, plain, refined);
                EXPECT_EQ(positions, nonzero_scan_positions(refined, options.alternate_scan));
                for (int i = 0; i < 64; ++i) EXPECT_LE(std::abs(refined[i]), setup.level_limit);
                EXPECT_LE(block_cost(coefficients, refined, intra, setup, mquant, options),
                          block_cost(coefficients, plain, intra, setup, mquant, options) + 1e-6)
                    << "mpeg1 " << mpeg1 << " mquant " << mquant << " intra " << intra;
            }
        }
    }
}

// The default non-intra matrix weighs every coefficient alike and the refinement takes its
// weight as a constant; a matrix without a uniform weight goes the way that looks each up.
TEST(TrellisQuantiser, NonIntraMatricesWithAndWithoutAUniformWeight) {
    std::mt19937 random(17);
    for (const bool mpeg1 : {true, false}) {
        const QuantiserSetup flat = make_quantiser_setup(mpeg1);
        QuantiserSetup looked_up = flat;  // the same matrix, each weight looked up
        looked_up.uniform_non_intra_weight = 0;
        QuantiserSetup sloped = flat;  // heavier towards the high frequencies
        for (size_t i = 0; i < 64; ++i)
            sloped.non_intra_matrix[i] = static_cast<uint8_t>(16 + 2 * (i % 8 + i / 8));
        sloped.uniform_non_intra_weight = 0;
        const BlockCodingOptions options{mpeg1, 0, mpeg1 ? 0 : 1};
        for (int trial = 0; trial < 100; ++trial) {
            const int mquant = 1 + static_cast<int>(random() % 31);
            int16_t coefficients[64];
            for (int i = 0; i < 64; ++i) {
                const int spread = 600 / (1 + (i % 8) + (i / 8)) + 8;
                coefficients[i] =
                    static_cast<int16_t>(static_cast<int>(random() % (2 * spread + 1)) - spread);
            }
            int16_t plain[64], refined[64], plain_looked_up[64], refined_looked_up[64];
            const uint64_t positions =
                quantise_and_refine(coefficients, false, flat, mquant, options, plain, refined);
            EXPECT_EQ(quantise_and_refine(coefficients, false, looked_up, mquant, options,
                                          plain_looked_up, refined_looked_up),
                      positions);
            EXPECT_TRUE(std::equal(refined, refined + 64, refined_looked_up)) << "trial " << trial;

            const uint64_t sloped_positions =
                quantise_and_refine(coefficients, false, sloped, mquant, options, plain, refined);
            EXPECT_EQ(sloped_positions, nonzero_scan_positions(refined, options.alternate_scan));
            EXPECT_LE(block_cost(coefficients, refined, false, sloped, mquant, options),
                      block_cost(coefficients, plain, false, sloped, mquant, options) + 1e-6)
                << "trial " << trial;
        }
    }
}

TEST(TrellisQuantiser, AnIsolatedSmallLevelFarDownTheScanIsDropped) {
    const QuantiserSetup setup = make_quantiser_setup(false);
    const BlockCodingOptions options{false, 0, 0};
    int16_t coefficients[64] = {};
    coefficients[0] = 300;  // a strong first coefficient stays
    coefficients[63] = 20;  // level 1 at mquant 16, after a run of 62 zeros: an escape
    int16_t levels[64];
    quantise_non_intra_reference(coefficients, levels, setup, 16);
    ASSERT_EQ(levels[63], 1);
    EXPECT_EQ(refine_quantised_block(coefficients, levels, false, setup, 16, options),
              uint64_t{1});  // scan position 0 alone
    EXPECT_EQ(levels[63], 0);
    EXPECT_GT(levels[0], 0);
}

}  // namespace
}  // namespace zentrova
