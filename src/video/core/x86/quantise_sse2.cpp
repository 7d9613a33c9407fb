// SSE2 twins of the fixed quantisers: 16-bit reciprocal multiplications in place of the two
// divisions, with the level limit applied by 16-bit saturation. The dequantisers: the exact
// products of the magnitudes in 32-bit lanes, then oddification or mismatch control.

#include <emmintrin.h>

#include <cstdint>

#include "video/core/quantise.h"
#include "video/core/x86/simd_util.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

inline __m128i load8(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store8(int16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// (v ^ sign) - sign: the magnitude of v for sign = v >> 15, or the magnitude given the sign.
inline __m128i apply_sign(__m128i v, __m128i sign) {
    return _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
}

}  // namespace

int quantise_intra_sse2(const int16_t* source, int16_t* destination, int intra_dc_precision,
                        const QuantiserSetup& setup, int mquant) {
    const int dc = source[0];  // read before an in-place call overwrites it
    const __m128i rounding = _mm_set1_epi16(static_cast<int16_t>((3 * mquant + 2) >> 2));
    const __m128i reciprocal_mquant = _mm_set1_epi16(intra_mquant_reciprocal(mquant));
    const __m128i saturation = _mm_set1_epi16(static_cast<int16_t>(setup.intra_saturation));
    for (int i = 0; i < 64; i += 8) {
        const __m128i x = load8(source + i);
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i a = _mm_slli_epi16(apply_sign(x, sign), 5);  // 32 * |x|
        __m128i p = simd::mul_bits<14>(a, load8(setup.intra_reciprocal.data() + i));
        p = _mm_add_epi16(p, rounding);
        __m128i q = simd::mul_bits<15>(p, reciprocal_mquant);
        q = _mm_subs_epu16(_mm_adds_epu16(q, saturation), saturation);  // min(q, limit)
        store8(destination + i, apply_sign(q, sign));
    }
    destination[0] = quantise_intra_dc(dc, intra_dc_precision);
    return 1;
}

// Built for the flat non-intra matrix 16: (32 * |x| + 8) >> 4 is the division by the matrix.
int quantise_non_intra_sse2(const int16_t* source, int16_t* destination,
                            const QuantiserSetup& setup, int mquant) {
    const __m128i reciprocal_mquant = _mm_set1_epi16(non_intra_mquant_reciprocal(mquant));
    const __m128i saturation = _mm_set1_epi16(setup.non_intra_saturation);
    const __m128i eight = _mm_set1_epi16(8);
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i x = load8(source + i);
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i a32 = _mm_slli_epi16(apply_sign(x, sign), 5);
        const __m128i a = _mm_srli_epi16(_mm_add_epi16(a32, eight), 4);
        __m128i q = simd::mul_bits<15>(a, reciprocal_mquant);
        q = _mm_subs_epi16(_mm_adds_epi16(q, saturation), saturation);  // min(q, limit)
        any = _mm_or_si128(any, q);
        store8(destination + i, apply_sign(q, sign));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
}

namespace {

// The dequantisers work on magnitudes: truncation towards zero is then a plain shift, and
// oddification and the range limit become unsigned steps before the sign goes back on.
// magnitude is |level| as an unsigned 16-bit value (32768 for -32768); qmm = matrix * mquant.
// Result: (magnitude * qmm) >> shift, or ((2 * magnitude + 1) * qmm) >> shift, saturated to
// 32767 (every such value ends at the range limit anyway).
template <int shift, bool twice_plus_one>
inline __m128i scaled_magnitudes(__m128i magnitude, __m128i qmm) {
    const __m128i low16 = _mm_mullo_epi16(magnitude, qmm);
    const __m128i high16 = _mm_mulhi_epu16(magnitude, qmm);
    __m128i lo = _mm_unpacklo_epi16(low16, high16);
    __m128i hi = _mm_unpackhi_epi16(low16, high16);
    if constexpr (twice_plus_one) {
        const __m128i zero = _mm_setzero_si128();
        lo = _mm_add_epi32(_mm_add_epi32(lo, lo), _mm_unpacklo_epi16(qmm, zero));
        hi = _mm_add_epi32(_mm_add_epi32(hi, hi), _mm_unpackhi_epi16(qmm, zero));
    }
    return _mm_packs_epi32(_mm_srli_epi32(lo, shift), _mm_srli_epi32(hi, shift));
}

// MPEG-1: even non-zero magnitudes step one towards zero ((m - 1) | 1 keeps odd ones).
// Then the limit -2048..2047 (magnitude 2047, or 2048 for negative values) and the sign.
inline __m128i finish_magnitudes(__m128i v, __m128i sign, bool mpeg1_syntax) {
    if (mpeg1_syntax) {
        const __m128i one = _mm_set1_epi16(1);
        const __m128i zero_lanes = _mm_cmpeq_epi16(v, _mm_setzero_si128());
        v = _mm_andnot_si128(zero_lanes, _mm_or_si128(_mm_sub_epi16(v, one), one));
    }
    v = _mm_min_epi16(v, _mm_sub_epi16(_mm_set1_epi16(2047), sign));
    return apply_sign(v, sign);
}

// Parity of the sum of the 64 values through 16-bit wrapping sums (parity survives the wrap).
inline bool sum_is_even(__m128i sum) {
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 2));
    return (_mm_cvtsi128_si32(sum) & 1) == 0;
}

inline __m128i matrix_times_mquant(const uint8_t* matrix, int i, __m128i mquant) {
    const __m128i m = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(matrix + i)), _mm_setzero_si128());
    return _mm_mullo_epi16(m, mquant);  // at most 255 * 112, fits a signed lane
}

}  // namespace

void dequantise_intra_sse2(const int16_t* levels, int16_t* destination, int intra_dc_precision,
                           const QuantiserSetup& setup, int mquant) {
    const int16_t dc = static_cast<int16_t>(levels[0] * (1 << (3 - intra_dc_precision)));
    const __m128i mq = _mm_set1_epi16(static_cast<int16_t>(mquant));
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i level = load8(levels + i);
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i qmm = matrix_times_mquant(setup.intra_matrix.data(), i, mq);
        __m128i v = finish_magnitudes(scaled_magnitudes<4, false>(apply_sign(level, sign), qmm),
                                      sign, setup.mpeg1_syntax);
        if (i == 0) v = _mm_insert_epi16(v, dc, 0);
        sum = _mm_add_epi16(sum, v);
        store8(destination + i, v);
    }
    if (!setup.mpeg1_syntax && sum_is_even(sum)) destination[63] ^= 1;
}

void dequantise_non_intra_sse2(const int16_t* levels, int16_t* destination,
                               const QuantiserSetup& setup, int mquant) {
    const __m128i mq = _mm_set1_epi16(static_cast<int16_t>(mquant));
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i level = load8(levels + i);
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i qmm = matrix_times_mquant(setup.non_intra_matrix.data(), i, mq);
        __m128i v = scaled_magnitudes<5, true>(apply_sign(level, sign), qmm);
        v = _mm_andnot_si128(_mm_cmpeq_epi16(level, _mm_setzero_si128()), v);  // level 0 -> 0
        v = finish_magnitudes(v, sign, setup.mpeg1_syntax);
        sum = _mm_add_epi16(sum, v);
        store8(destination + i, v);
    }
    if (!setup.mpeg1_syntax && sum_is_even(sum)) destination[63] ^= 1;
}

}  // namespace zentrova
