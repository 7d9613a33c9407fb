/*
 * Checks the reference transforms and their tables. It tests the forward DCT on constant and
 * single-spike blocks, how it rounds exact halves, that the cosine table is orthonormal and
 * selected entries of the row weight table. It also tests how the reference inverse DCT handles
 * DC-only blocks and limits its output to -256..255, while the fixed inverse may go beyond that.
 * Every test builds its own 64-coefficient block and transforms it in place, so no state passes
 * between tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "video/core/dct.h"
#include "video/core/kernels.h"

namespace zentrova {
namespace {

using Block = std::array<int16_t, 64>;

// The block starts uninitialised and every element is then set to v narrowed to int16_t; the
// callers here pass -255..255, which fits.
Block filled(int v) {
    Block b;
    b.fill(static_cast<int16_t>(v));
    return b;
}

// A constant a sums to 64a and the DC is sum / 8 = 8a, so a = 77 gives 616. All 63 AC terms must
// be exactly zero, so no rounding residue may leak out of DC.
TEST(ReferenceDct, ConstantBlockGivesDcOfEightTimesTheValue) {
    for (int a : {-255, -128, -1, 0, 1, 77, 255}) {
        Block b = filled(a);
        forward_dct_reference(b.data());
        EXPECT_EQ(b[0], 8 * a);
        for (int i = 1; i < 64; ++i) EXPECT_EQ(b[i], 0) << "a " << a << " i " << i;
    }
}

TEST(ReferenceDct, ExactHalvesRoundTowardsMinusInfinity) {
    // A DC sum of 2.5 (block sum 20) becomes 2, -2.5 becomes -3: 20 / 8 = 2.5.
    Block b{};
    b[0] = 20;
    forward_dct_reference(b.data());
    // The DC of a single spike s at (0,0) is s / 8; 20 / 8 = 2.5.
    EXPECT_EQ(b[0], 2);
    Block n{};
    n[0] = -20;
    forward_dct_reference(n.data());
    // -2.5 becoming -3 rather than -2 tells flooring apart from truncation towards zero.
    EXPECT_EQ(n[0], -3);
}

// Each pair of rows must give a dot product of 1 on the diagonal and 0 elsewhere, within 1e-12.
// Orthonormal rows make the transpose of the table its inverse.
TEST(ReferenceDct, CosineTableIsTheOrthonormalBasis) {
    const DctMatrix& c = forward_dct_cosines();
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            double dot = 0.0;
            for (int x = 0; x < 8; ++x) dot += c[u][x] * c[v][x];
            EXPECT_NEAR(dot, u == v ? 1.0 : 0.0, 1e-12);
        }
    }
}

// Besides the listed first column of row 0, w[0][1][7] must be the negation of w[0][1][0]. All of
// row 4 must equal row 0.
TEST(Ap922Table, RowsHoldTheDocumentedConstants) {
    const Ap922Table& w = ap922_row_table();
    const int row0_first_column[8] = {16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520};
    for (int u = 0; u < 8; ++u) EXPECT_EQ(w[0][u][0], row0_first_column[u]) << "u " << u;
    EXPECT_EQ(w[0][1][7], -22725);
    EXPECT_EQ(w[1][0][0], 22725);
    EXPECT_EQ(w[1][1][0], 31521);
    EXPECT_EQ(w[1][2][0], 29692);
    EXPECT_EQ(w[1][3][0], 26722);
    EXPECT_EQ(w[4], w[0]);  // rows 0 and 4 share the scale 1
}

// Both arithmetics are run through select_kernels, and a zero block must stay zero both ways, so
// neither transform adds a rounding bias to silence.
TEST(AllTransforms, ZeroBlockStaysZero) {
    for (bool fast : {false, true}) {
        const KernelTable k = select_kernels(fast ? Arithmetic::fixed : Arithmetic::reference);
        Block b{};
        k.forward_dct(b.data());
        EXPECT_EQ(b, Block{});
        k.inverse_dct(b.data());
        EXPECT_EQ(b, Block{});
    }
}

// The expected value is clamp((8d + 32) >> 6). Traced: d = 4 gives 64 >> 6 = 1; d = -7 gives -24
// >> 6 = -1, because the shift floors; d = 2047 gives 16408 >> 6 = 256, clamped to 255; d = -2048
// gives -16352 >> 6 = -256.
TEST(ReferenceInverseDct, DcOnlyBlockUsesBothShortcuts) {
    for (int d : {-2048, -300, -7, -1, 1, 4, 5, 100, 1000, 2047}) {
        Block b{};
        b[0] = static_cast<int16_t>(d);
        inverse_dct_reference(b.data());
        const int expected = std::clamp((d * 8 + 32) >> 6, -256, 255);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], expected) << "d " << d;
    }
}

// DC and the first horizontal AC both at 2047 push some samples past 255. The reference must stay
// within -256..255 and reach 255 exactly. When built for x86-64, the fixed table's largest sample
// must exceed 255, showing it does not clip its own output.
TEST(InverseDct, LargeCoefficientsAreClippedOnlyByTheReference) {
    Block ref{}, fast{};
    ref[0] = fast[0] = 2047;
    ref[1] = fast[1] = 2047;
    inverse_dct_reference(ref.data());
    select_kernels(Arithmetic::fixed).inverse_dct(fast.data());
    int reference_max = -1000, fast_max = -1000;
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(ref[i], -256);
        EXPECT_LE(ref[i], 255);
        reference_max = std::max<int>(reference_max, ref[i]);
        fast_max = std::max<int>(fast_max, fast[i]);
    }
    EXPECT_EQ(reference_max, 255);
#if defined(__x86_64__)
    EXPECT_GT(fast_max, 255);
#endif
}

TEST(ReferenceInverseDct, HostileCoefficientsStayInRange) {
    // Far outside anything the encoder produces; the output is still clipped sample values.
    for (int16_t v : {int16_t{-32768}, int16_t{32767}}) {
        Block b;
        // Positions with i divisible by 3 take -v - 1, the opposite 16-bit extreme. That avoids
        // negating -32768: -(-32768) - 1 = 32767 and -32767 - 1 = -32768.
        for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(i % 3 ? v : -v - 1);
        inverse_dct_reference(b.data());
        for (int16_t s : b) {
            EXPECT_GE(s, -256);
            EXPECT_LE(s, 255);
        }
    }
}

}  // namespace
}  // namespace zentrova
