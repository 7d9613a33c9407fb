/*
 * Checks the quantiser tables and setups, then runs worked values through the quantise and
 * dequantise kernels of both kernel tables. make_quantiser_setup(true) and (false) supply the
 * matrices, reciprocals and level limits that every kernel call takes along with a quantiser
 * scale. The expected values show where the MPEG-1 and MPEG-2 settings diverge: level limits,
 * odd-valued MPEG-1 reconstruction and mismatch control on the last coefficient. Tests on the
 * Quantisers fixture run once per kernel table through the Bool parameter.
 */
#include <gtest/gtest.h>

#include <array>

#include "video/core/kernels.h"
#include "video/core/quantise.h"

namespace zentrova {
namespace {

using Block = std::array<int16_t, 64>;

// The map is checked as the inverse of the table on every code 1 to 31 and as non-decreasing over
// 0 to 112; the two in-between values show 30 going to the entry 32 and 26 going to the entry 24.
TEST(QuantiserTables, NonLinearMappingIsARangeTableNotNearestValue) {
    EXPECT_EQ(map_non_linear_mquant[30], 18);
    EXPECT_EQ(non_linear_mquant_table[18], 32);
    EXPECT_EQ(map_non_linear_mquant[26], 16);
    EXPECT_EQ(non_linear_mquant_table[16], 24);
    EXPECT_EQ(map_non_linear_mquant[0], 0);
    EXPECT_EQ(map_non_linear_mquant[112], 31);
    for (int code = 1; code < 32; ++code) {
        EXPECT_EQ(map_non_linear_mquant[non_linear_mquant_table[code]], code);
    }
    for (int m = 1; m <= 112; ++m)
        EXPECT_GE(map_non_linear_mquant[m], map_non_linear_mquant[m - 1]);
}

TEST(QuantiserSetup, MatricesReciprocalsAndLimitsFollowTheSyntax) {
    const QuantiserSetup mpeg1 = make_quantiser_setup(true);
    const QuantiserSetup mpeg2 = make_quantiser_setup(false);
    EXPECT_EQ(mpeg1.intra_matrix[0], 8);
    EXPECT_EQ(mpeg1.intra_matrix[63], 83);
    EXPECT_EQ(mpeg1.intra_matrix[7], 34);
    EXPECT_EQ(mpeg1.intra_matrix[56], 27);
    // Reciprocals are 16384 divided by the matrix entry, truncated: 16384 / 8 = 2048, and 16384 /
    // 16 = 1024 for the flat non-intra matrix.
    EXPECT_EQ(mpeg1.intra_reciprocal[0], 2048);
    EXPECT_EQ(mpeg1.intra_reciprocal[63], 197);  // 16384 / 83 = 197.4
    EXPECT_EQ(mpeg1.intra_reciprocal[2], 862);   // 16384 / 19 = 862.3
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(mpeg1.non_intra_matrix[i], 16);
        EXPECT_EQ(mpeg1.non_intra_reciprocal[i], 1024);
    }
    EXPECT_EQ(mpeg1.uniform_non_intra_weight, 16);
    EXPECT_EQ(mpeg1.level_limit, 255);
    EXPECT_EQ(mpeg1.intra_saturation, 65280);
    EXPECT_EQ(mpeg1.non_intra_saturation, 32512);
    EXPECT_EQ(mpeg2.level_limit, 2047);
    EXPECT_EQ(mpeg2.intra_saturation, 63488);
    EXPECT_EQ(mpeg2.non_intra_saturation, 30720);
}

// Worked values hold for both variants.
class Quantisers : public ::testing::TestWithParam<bool> {
  protected:
    KernelTable k = select_kernels(GetParam() ? Arithmetic::fixed : Arithmetic::reference);
};

TEST_P(Quantisers, IntraDcRoundsHalvesAwayFromZero) {
    const QuantiserSetup setup = make_quantiser_setup(false);
    struct Case {
        int dc, precision, level;
    } cases[] = {{12, 0, 2},  {-12, 0, -2}, {11, 0, 1},  {-11, 0, -1},
                 {4, 0, 1},   {-4, 0, -1},  {3, 0, 0},   {6, 1, 2},
                 {-6, 1, -2}, {1, 2, 1},    {12, 3, 12}, {-2040, 3, -2040}};
    for (const Case& c : cases) {
        Block x{}, q{};
        x[0] = static_cast<int16_t>(c.dc);
        k.quantise_intra(x.data(), q.data(), c.precision, setup, 8);
        EXPECT_EQ(q[0], c.level) << "dc " << c.dc << " precision " << c.precision;
    }
}

TEST_P(Quantisers, IntraAcLimitDependsOnSyntax) {
    // 1000 at matrix 16 (position 1), mquant 1: 32 * 1000 / 16 = 2000, (2000 + 1) / 2 = 1000.
    for (bool mpeg1 : {true, false}) {
        const QuantiserSetup setup = make_quantiser_setup(mpeg1);
        Block x{}, q{};
        x[1] = 1000;
        x[8] = -1000;
        x[2] = 100;  // matrix 19: (3200 + 9) / 19 = 168, (168 + 1) / 2 = 84
        // Under the MPEG-2 setup both 1000 and -1000 survive. The MPEG-1 level limit of 255 clips
        // them symmetrically, while 84 at position 2 stays under either limit.
        k.quantise_intra(x.data(), q.data(), 0, setup, 1);
        EXPECT_EQ(q[1], mpeg1 ? 255 : 1000);
        EXPECT_EQ(q[8], mpeg1 ? -255 : -1000);
        EXPECT_EQ(q[2], 84);
    }
}

// Intra AC levels worked by hand at several quantiser scales: at position 1 (matrix 16)
// the first step gives 2x, then level = (2x + ((3 * mquant + 2) >> 2)) / (2 * mquant). Each
// pair sits on either side of a level boundary, so a change of the rounding term shows.
TEST_P(Quantisers, IntraAcRoundingAtSeveralQuantiserScales) {
    struct Case {
        int mquant, x, level;
    } cases[] = {
        {2, 1, 1},   {2, 2, 1},   {2, 3, 2},  // (2 + 2) / 4, (4 + 2) / 4, (6 + 2) / 4
        {4, 2, 0},   {4, 3, 1},   {4, 6, 1},     {4, 7, 2},       // +3, / 8
        {8, 4, 0},   {8, 5, 1},   {8, 12, 1},    {8, 13, 2},      // +6, / 16
        {16, 9, 0},  {16, 10, 1}, {16, 100, 6},                   // +12, / 32
        {31, 19, 0}, {31, 20, 1}, {31, -20, -1},                  // +23, / 62
        {62, 38, 0}, {62, 39, 1}, {62, -39, -1}, {62, 1000, 16},  // +47, / 124
    };
    // Every expected level is at most 16, below the MPEG-1 limit, so both setups must give the
    // same levels.
    for (bool mpeg1 : {true, false}) {
        const QuantiserSetup setup = make_quantiser_setup(mpeg1);
        for (const Case& c : cases) {
            Block x{}, q{};
            x[1] = static_cast<int16_t>(c.x);
            k.quantise_intra(x.data(), q.data(), 0, setup, c.mquant);
            EXPECT_EQ(q[1], c.level) << "mquant " << c.mquant << " x " << c.x;
        }
    }
}

TEST_P(Quantisers, NonIntraFlatMatrixHasADeadZone) {
    const QuantiserSetup setup = make_quantiser_setup(true);
    Block x{}, q{};
    // At mquant 2 the flat matrix gives x / 2 truncated toward zero. So |x| below 2 becomes 0, and
    // 3 and -3 both lose their remainder. The return value 1 reports a non-zero level.
    x[0] = 0, x[1] = 1, x[2] = 2, x[3] = 3, x[4] = -1, x[5] = -2, x[6] = -3, x[7] = 400;
    EXPECT_EQ(k.quantise_non_intra(x.data(), q.data(), setup, 2), 1);
    const int expected[8] = {0, 0, 1, 1, 0, -1, -1, 200};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], expected[i]) << "i " << i;
    // mquant 1 gives |x|: MPEG-1 limits 2000 to 255, MPEG-2 keeps up to 2047.
    x[7] = 2000;
    k.quantise_non_intra(x.data(), q.data(), setup, 1);
    EXPECT_EQ(q[7], 255);
    k.quantise_non_intra(x.data(), q.data(), make_quantiser_setup(false), 1);
    EXPECT_EQ(q[7], 2000);
}

TEST_P(Quantisers, NonIntraReportsWhetherAnyLevelIsNonZero) {
    const QuantiserSetup setup = make_quantiser_setup(false);
    Block x{}, q{};
    for (auto& v : x) v = 1;  // floor(1 / 2) -> 0 everywhere
    EXPECT_EQ(k.quantise_non_intra(x.data(), q.data(), setup, 2), 0);
    // With every level zero the call returns 0 and the output block is all zeros.
    EXPECT_EQ(q, Block{});
    x[63] = -4;
    EXPECT_EQ(k.quantise_non_intra(x.data(), q.data(), setup, 2), 1);
    EXPECT_EQ(q[63], -2);
}

TEST_P(Quantisers, Mpeg2IntraDequantisationAppliesMismatchControl) {
    const QuantiserSetup setup = make_quantiser_setup(false);
    Block levels{}, coef{};
    levels[0] = 1;
    // The DC level 1 at precision 0 scales by 8. With no other levels the coefficient sum 8 is
    // even, so mismatch control sets the low bit of the last coefficient.
    k.dequantise_intra(levels.data(), coef.data(), 0, setup, 2);
    EXPECT_EQ(coef[0], 8);
    EXPECT_EQ(coef[63], 1);  // sum 8 is even
    levels[1] = 1;           // 1 * 16 * 2 / 16 = 2, sum 10 even again
    k.dequantise_intra(levels.data(), coef.data(), 0, setup, 2);
    EXPECT_EQ(coef[1], 2);
    EXPECT_EQ(coef[63], 1);
    levels[2] = 1;    // 1 * 19 * 2 / 16 = 2 (truncated), sum 12 -> toggled
    levels[63] = -1;  // -83 * 2 / 16 = -10.375 -> -10, sum 2 even -> -10 ^ 1 = -9
    k.dequantise_intra(levels.data(), coef.data(), 0, setup, 2);
    EXPECT_EQ(coef[63], -9);
}

TEST_P(Quantisers, Mpeg1DequantisationMakesValuesOdd) {
    const QuantiserSetup setup = make_quantiser_setup(true);
    Block levels{}, coef{};
    levels[0] = 1;   // (3 * 16 * 2) / 32 = 3, odd, kept
    levels[1] = -1;  // -3
    levels[2] = 2;   // (5 * 16 * 2) / 32 = 5
    levels[3] = 1;   // with mquant 2 all odd; checked at mquant 4 below
    // Non-intra MPEG-1 reconstruction is (2 * level + sign) * 16 * mquant / 32, with even results
    // moved one step toward zero.
    k.dequantise_non_intra(levels.data(), coef.data(), setup, 2);
    EXPECT_EQ(coef[0], 3);
    EXPECT_EQ(coef[1], -3);
    EXPECT_EQ(coef[2], 5);
    // The coefficient sum 3 - 3 + 5 + 3 = 8 is even, yet coefficient 63 stays 0.
    EXPECT_EQ(coef[63], 0);                                        // no mismatch control in MPEG-1
    k.dequantise_non_intra(levels.data(), coef.data(), setup, 4);  // 6 -> 5, -6 -> -5, 10 -> 9
    EXPECT_EQ(coef[0], 5);
    EXPECT_EQ(coef[1], -5);
    EXPECT_EQ(coef[2], 9);
    // Intra: DC untouched by oddification, AC 1 * 16 * 4 / 16 = 4 -> 3; range limit.
    Block intra{};
    intra[0] = 100;
    intra[1] = 1;
    intra[63] = 2047;
    // DC scales by 8 at precision 0, so 100 * 8 = 800. At position 63, 2047 * 83 * 4 / 16 = 42475
    // is already odd and is then limited to 2047.
    k.dequantise_intra(intra.data(), coef.data(), 0, setup, 4);
    EXPECT_EQ(coef[0], 800);
    EXPECT_EQ(coef[1], 3);
    EXPECT_EQ(coef[63], 2047);
    // The negative side limits to -2048, one step further than the positive side.
    intra[63] = -2047;
    k.dequantise_intra(intra.data(), coef.data(), 0, setup, 4);
    EXPECT_EQ(coef[63], -2048);  // -42475 is odd already; the limit comes last
}

// Names each instance Fast or Reference after the Bool parameter that chose the kernel table.
INSTANTIATE_TEST_SUITE_P(ReferenceAndFast, Quantisers, ::testing::Bool(),
                         [](const auto& param_info) {
                             return param_info.param ? "Fast" : "Reference";
                         });

}  // namespace
}  // namespace zentrova
