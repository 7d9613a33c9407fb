// The fixed-point quantisers in plain C++: the 16-bit reciprocal arithmetic of the vector
// kernels, lane by lane. The dequantisers are exact, so both arithmetics share them.

#include <algorithm>
#include <cstdint>

#include "video/core/fixed_point_ops.h"
#include "video/core/quantise.h"

namespace zentrova {

using namespace fixed_point;

int quantise_intra_fixed(const int16_t* source, int16_t* destination, int intra_dc_precision,
                         const QuantiserSetup& setup, int mquant) {
    // The DC is read before the loop writes lane 0, so it survives even when destination is
    // source; the lane-0 result of the loop is replaced at the end.
    const int dc = source[0];
    const int16_t rounding = static_cast<int16_t>((3 * mquant + 2) >> 2);
    const int16_t reciprocal = intra_mquant_reciprocal(mquant);
    for (int i = 0; i < 64; ++i) {
        const int16_t x = source[i];
        const int16_t sign = x < 0 ? -1 : 0;
        // sign is 0 or -1, so (x ^ sign) - sign negates only negatives: for x = -5, ~(-5) is 4 and
        // 4 + 1 is 5. The same trick puts the sign back on the limited level.
        const int16_t magnitude = static_cast<int16_t>((x ^ sign) - sign);  // wraps for -32768
        int16_t p = product_bits(shl(magnitude, 5), setup.intra_reciprocal[i], 14);
        p = static_cast<int16_t>(p + rounding);
        const uint16_t q = static_cast<uint16_t>(product_bits(p, reciprocal, 15));
        const int16_t limited = static_cast<int16_t>(std::min<int>(q, setup.level_limit));
        destination[i] = static_cast<int16_t>((limited ^ sign) - sign);
    }
    // The DC takes its own rounding and divisor, independent of mquant and the matrix.
    destination[0] = quantise_intra_dc(dc, intra_dc_precision);
    return 1;
}

int quantise_non_intra_fixed(const int16_t* source, int16_t* destination,
                             const QuantiserSetup& setup, int mquant) {
    const int16_t reciprocal = non_intra_mquant_reciprocal(mquant);
    int any = 0;
    for (int i = 0; i < 64; ++i) {
        const int16_t x = source[i];
        const int16_t sign = x < 0 ? -1 : 0;
        const int16_t magnitude = static_cast<int16_t>((x ^ sign) - sign);
        // 32|x| reaches 65504 for |x| = 2047, which fits 16 bits only read as unsigned. (32|x| +
        // 8) >> 4 is then exactly 2|x|: for x = 100 and mquant 8 that is 200, and 200 * 2048 >> 15
        // gives level 12, as the reference does.
        const uint16_t scaled = static_cast<uint16_t>(shl(magnitude, 5));
        const int16_t a = static_cast<int16_t>(static_cast<uint16_t>(scaled + 8) >> 4);
        int16_t q = product_bits(a, reciprocal, 15);
        q = static_cast<int16_t>(std::min<int>(q, setup.level_limit));
        // Tracks whether any level is non-zero; this becomes the return value.
        any |= q != 0;
        destination[i] = static_cast<int16_t>((q ^ sign) - sign);
    }
    return any;
}

}  // namespace zentrova
