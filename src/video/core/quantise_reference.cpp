/*
 * Builds the per-job quantiser setup and holds the division-based quantisers and the exact
 * dequantisers. make_quantiser_setup fills the default matrices, their 16-bit reciprocals, the
 * level limit of the chosen syntax and the saturation constants; the other functions here read
 * only that setup. Both dequantisers compute unclipped values and pass them to finish_dequantised,
 * which applies MPEG-1 oddification or the MPEG-2 range limit and mismatch control.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "video/core/quantise.h"

namespace zentrova {

QuantiserSetup make_quantiser_setup(bool mpeg1_syntax) {
    QuantiserSetup setup;
    setup.intra_matrix = default_intra_matrix;
    setup.non_intra_matrix.fill(16);
    for (int i = 0; i < 64; ++i) {
        setup.intra_reciprocal[i] =
            static_cast<int16_t>(std::floor(16384.0 / setup.intra_matrix[i] + 0.5));
        setup.non_intra_reciprocal[i] = 1024;
    }
    const uint8_t first_weight = setup.non_intra_matrix[0];
    setup.uniform_non_intra_weight =
        std::all_of(setup.non_intra_matrix.begin(), setup.non_intra_matrix.end(),
                    [first_weight](uint8_t w) { return w == first_weight; })
            ? first_weight
            : 0;
    setup.mpeg1_syntax = mpeg1_syntax;
    setup.level_limit = mpeg1_syntax ? 255 : 2047;
    // With the MPEG-1 limit of 255 these are 65280 and 32512.
    setup.intra_saturation = static_cast<uint16_t>(65535 - setup.level_limit);
    setup.non_intra_saturation = static_cast<int16_t>(32767 - setup.level_limit);
    return setup;
}

int16_t quantise_intra_dc(int x, int intra_dc_precision) {
    const int d = 8 >> intra_dc_precision;
    // Rounds to nearest with halves away from zero by working on the magnitude: precision 0 gives
    // d = 8, so 12 becomes (12 + 4) / 8 = 2 and -12 becomes -2.
    return static_cast<int16_t>(x >= 0 ? (x + d / 2) / d : -((-x + d / 2) / d));
}

int quantise_intra_reference(const int16_t* source, int16_t* destination, int intra_dc_precision,
                             const QuantiserSetup& setup, int mquant) {
    const int rounding = (3 * mquant + 2) >> 2;
    const int dc = source[0];
    for (int i = 1; i < 64; ++i) {
        const int x = source[i];
        const int qm = setup.intra_matrix[i];
        // Two roundings: to nearest by the weight, then by 2 mquant with an offset of about three
        // quarters of mquant. For x = 100, weight 16, mquant 8: (3200 + 8) / 16 = 200, then (200 +
        // 6) / 16 = 12.
        int y = (32 * std::abs(x) + qm / 2) / qm;
        y = (y + rounding) / (2 * mquant);
        y = std::min(y, setup.level_limit);
        destination[i] = static_cast<int16_t>(x < 0 ? -y : y);
    }
    destination[0] = quantise_intra_dc(dc, intra_dc_precision);
    return 1;
}

int quantise_non_intra_reference(const int16_t* source, int16_t* destination,
                                 const QuantiserSetup& setup, int mquant) {
    int any_non_zero = 0;
    for (int i = 0; i < 64; ++i) {
        const int x = source[i];
        const int qm = setup.non_intra_matrix[i];
        int y = (32 * std::abs(x) + qm / 2) / qm;
        y = y / (2 * mquant);  // truncation leaves a dead zone around zero
        y = std::min(y, setup.level_limit);
        destination[i] = static_cast<int16_t>(x < 0 ? -y : y);
        any_non_zero |= (y != 0);
    }
    return any_non_zero;
}

namespace {

// MPEG-1 oddification (even values step towards zero) or MPEG-2 range limit, then for
// MPEG-2 the mismatch control on the sum of all 64 coefficients.
void finish_dequantised(const int* values, int first, int16_t* destination, bool mpeg1_syntax) {
    int sum = 0;
    for (int i = first; i < 64; ++i) {
        int v = values[i];
        // Oddification moves even non-zero values one step towards zero, e.g. 20 to 19 and -20 to
        // -19, before the range clamp.
        if (mpeg1_syntax && v != 0 && (v & 1) == 0) v += v > 0 ? -1 : 1;
        v = std::clamp(v, -2048, 2047);
        destination[i] = static_cast<int16_t>(v);
    }
    if (mpeg1_syntax) return;
    // The sum covers the DC too, which the intra dequantiser stores before calling this.
    for (int i = 0; i < 64; ++i) sum += destination[i];
    // An even sum flips the last coefficient's lowest bit, which makes the sum odd: 0 becomes 1, 4
    // becomes 5, 3 becomes 2.
    if ((sum & 1) == 0) destination[63] = static_cast<int16_t>(destination[63] ^ 1);
}

}  // namespace

void dequantise_intra_reference(const int16_t* levels, int16_t* destination, int intra_dc_precision,
                                const QuantiserSetup& setup, int mquant) {
    int values[64];
    for (int i = 1; i < 64; ++i) values[i] = levels[i] * setup.intra_matrix[i] * mquant / 16;
    destination[0] = static_cast<int16_t>(levels[0] * (1 << (3 - intra_dc_precision)));
    finish_dequantised(values, 1, destination, setup.mpeg1_syntax);
}

void dequantise_non_intra_reference(const int16_t* levels, int16_t* destination,
                                    const QuantiserSetup& setup, int mquant) {
    int values[64];
    for (int i = 0; i < 64; ++i) {
        const int level = levels[i];
        const int sign = (level > 0) - (level < 0);
        // Non-zero levels are widened by half a step away from zero and the division truncates
        // towards zero. Level 2, weight 16, mquant 8 gives 5 * 16 * 8 / 32 = 20; level 0 stays 0.
        values[i] = (2 * level + sign) * setup.non_intra_matrix[i] * mquant / 32;
    }
    finish_dequantised(values, 0, destination, setup.mpeg1_syntax);
}

}  // namespace zentrova
