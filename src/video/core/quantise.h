#pragma once

// Quantisation of DCT blocks and the quantiser-scale tables.
//
// A quantiser kernel works on one 64-coefficient block (raster order) with the macroblock's
// quantiser value `mquant` (2..62 linear, 1..112 non-linear) and the per-job QuantiserSetup.
// The reference quantisers divide; the fixed ones use the 16-bit reciprocal arithmetic, which
// gives the same level for most coefficients and one step more or less for a few per cent of
// them. The dequantisers are exact and shared by both arithmetics, oddification (MPEG-1) and
// mismatch control (MPEG-2) included.
//
// Input domains the encoder guarantees and the fixed kernels rely on:
// - quantise_intra: AC coefficients in -1023..1023 (intra blocks are coded as sample - 128,
//   so their AC coefficients stay below 1024); 32 * |x| must fit a signed 16-bit lane.
// - quantise_non_intra: coefficients in -2047..2047 (transforms of residuals -255..255).
// - dequantisers: any 16-bit level, mquant 1..112, matrix entries 1..255.

#include <array>
#include <cstdint>

namespace zentrova {

// Everything the quantisers need for one job: the default matrices (never transmitted),
// the reciprocal tables of the fast kernels and the level limit of the job's syntax.
struct QuantiserSetup {
    std::array<uint8_t, 64> intra_matrix{};          // default intra matrix, raster order
    std::array<uint8_t, 64> non_intra_matrix{};      // 16 everywhere
    std::array<int16_t, 64> intra_reciprocal{};      // floor(16384 / intra + 0.5)
    std::array<int16_t, 64> non_intra_reciprocal{};  // 1024
    // The non-intra matrix's entry when every entry is the same (16), else 0: the trellis
    // then weighs every coefficient alike without looking the weight up.
    int uniform_non_intra_weight = 0;
    bool mpeg1_syntax = true;
    int level_limit = 255;  // largest quantised AC magnitude: 255 (MPEG-1) or 2047 (MPEG-2)
    // The fast kernels' 16-bit saturation constants for that limit.
    uint16_t intra_saturation = 65535 - 255;     // used with unsigned saturation
    int16_t non_intra_saturation = 32767 - 255;  // used with signed saturation
};

QuantiserSetup make_quantiser_setup(bool mpeg1_syntax);

// Quantises an intra block; intra_dc_precision 0..3 (8..11 bits). Returns 1.
using QuantiseIntraFn = int (*)(const int16_t* source, int16_t* destination, int intra_dc_precision,
                                const QuantiserSetup& setup, int mquant);
// Quantises a non-intra block; returns 1 if any level is non-zero, else 0.
using QuantiseNonIntraFn = int (*)(const int16_t* source, int16_t* destination,
                                   const QuantiserSetup& setup, int mquant);
using DequantiseIntraFn = void (*)(const int16_t* levels, int16_t* destination,
                                   int intra_dc_precision, const QuantiserSetup& setup, int mquant);
using DequantiseNonIntraFn = void (*)(const int16_t* levels, int16_t* destination,
                                      const QuantiserSetup& setup, int mquant);

int quantise_intra_reference(const int16_t* source, int16_t* destination, int intra_dc_precision,
                             const QuantiserSetup& setup, int mquant);
int quantise_non_intra_reference(const int16_t* source, int16_t* destination,
                                 const QuantiserSetup& setup, int mquant);
void dequantise_intra_reference(const int16_t* levels, int16_t* destination, int intra_dc_precision,
                                const QuantiserSetup& setup, int mquant);
void dequantise_non_intra_reference(const int16_t* levels, int16_t* destination,
                                    const QuantiserSetup& setup, int mquant);

// The fixed-point quantisers. Intra: level = ((32|x| * intra_reciprocal[i]) >> 14, plus
// (3 mquant + 2) >> 2, times round(16384 / mquant)) >> 15 in 16-bit lanes, limited to the
// level limit; non-intra: ((32|x| + 8) >> 4 (unsigned 16 bits) * (16384 / mquant)) >> 15.
int quantise_intra_fixed(const int16_t* source, int16_t* destination, int intra_dc_precision,
                         const QuantiserSetup& setup, int mquant);
int quantise_non_intra_fixed(const int16_t* source, int16_t* destination,
                             const QuantiserSetup& setup, int mquant);

// The reciprocals of mquant those quantisers multiply by, round(16384 / mquant) and
// 16384 / mquant, read from tables for every mquant of the scales (1..112) rather than
// divided out for every block. round(16384 / m) is (32768 + m) / 2m in whole numbers: the
// quotient is never within a rounding error of a half.
struct MquantReciprocals {
    std::array<int16_t, 113> rounded{};
    std::array<int16_t, 113> truncated{};
    constexpr MquantReciprocals() {
        for (int m = 1; m <= 112; ++m) {
            rounded[static_cast<size_t>(m)] = static_cast<int16_t>((32768 + m) / (2 * m));
            truncated[static_cast<size_t>(m)] = static_cast<int16_t>(16384 / m);
        }
    }
};
inline constexpr MquantReciprocals kMquantReciprocals;

inline int16_t intra_mquant_reciprocal(int mquant) {
    if (mquant >= 1 && mquant <= 112)
        return kMquantReciprocals.rounded[static_cast<size_t>(mquant)];
    return static_cast<int16_t>((32768 + mquant) / (2 * mquant));
}
inline int16_t non_intra_mquant_reciprocal(int mquant) {
    if (mquant >= 1 && mquant <= 112)
        return kMquantReciprocals.truncated[static_cast<size_t>(mquant)];
    return static_cast<int16_t>(16384 / mquant);
}

// Intra DC level: rounding to nearest with halves away from zero, divisor 8 >> precision.
// Shared by every quantiser variant. Out of line on purpose: an inline copy compiled into an
// AVX2 file could be the one the linker keeps for every caller.
int16_t quantise_intra_dc(int x, int intra_dc_precision);

// quantiser_scale_code -> mquant for q_scale_type 1 (entry 0 is unused).
inline constexpr std::array<uint8_t, 32> non_linear_mquant_table = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// The finest mquant of a scale: 1 on the non-linear one, 2 on the linear one.
inline double finest_qscale(bool non_linear_scale) {
    return non_linear_scale ? 1.0 : 2.0;
}

// mquant 0..112 -> quantiser_scale_code for q_scale_type 1. This is a fixed range table, not
// a nearest-value rule (30 maps to code 18, i.e. mquant 32). Inverse of the table above on
// its values.
inline constexpr std::array<uint8_t, 113> map_non_linear_mquant = [] {
    struct Range {
        int last_mquant;
        int code;
    };
    constexpr Range ranges[] = {
        {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},    {6, 6},    {7, 7},
        {9, 8},   {11, 9},  {13, 10}, {15, 11}, {17, 12}, {19, 13},  {21, 14},  {23, 15},
        {26, 16}, {29, 17}, {33, 18}, {37, 19}, {41, 20}, {45, 21},  {49, 22},  {53, 23},
        {60, 24}, {67, 25}, {75, 26}, {83, 27}, {90, 28}, {100, 29}, {107, 30}, {112, 31}};
    std::array<uint8_t, 113> table{};
    int mquant = 0;
    for (const Range& r : ranges) {
        for (; mquant <= r.last_mquant; ++mquant) table[mquant] = static_cast<uint8_t>(r.code);
    }
    return table;
}();

// The default intra quantiser matrix of ISO/IEC 13818-2, raster order.
inline constexpr std::array<uint8_t, 64> default_intra_matrix = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,  //
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,  //
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,  //
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

}  // namespace zentrova
