// AVX2 twins of the fixed quantisers and dequantisers: the SSE2 arithmetic
// (quantise_sse2.cpp) on 16 lanes at a time, so every value is computed the same way.

#include <immintrin.h>

#include <cstdint>

#include "video/core/quantise.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

inline __m256i load16(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store16(int16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// sign is 0 or -1 per lane. XOR with -1 and then subtracting -1 negates the lane; with 0, nothing
// changes. The same call takes magnitudes and restores signs.
inline __m256i apply_sign(__m256i v, __m256i sign) {
    return _mm256_sub_epi16(_mm256_xor_si256(v, sign), sign);
}

// Bits 'shift'..'shift'+15 of the signed 32-bit products a * b, per 16-bit lane.
template <int shift>
inline __m256i mul_bits(__m256i a, __m256i b) {
    // _mm256_mulhi_epi16 gives product bits 16..31 and _mm256_mullo_epi16 gives bits 0..15.
    // Shifting each into place and OR-ing them yields the 16-bit window that starts at bit shift.
    const __m256i hi = _mm256_mulhi_epi16(a, b);
    const __m256i lo = _mm256_mullo_epi16(a, b);
    return _mm256_or_si256(_mm256_slli_epi16(hi, 16 - shift), _mm256_srli_epi16(lo, shift));
}

// Builds the unsigned 32-bit products magnitude * qmm from their low and high halves.
// twice_plus_one turns them into (2 * magnitude + 1) * qmm. After the shift, _mm256_packs_epi32
// saturates anything above 32767. Example: magnitude 3 with qmm 32 gives 96 >> 4 = 6 plainly, or
// 224 >> 5 = 7 with twice_plus_one.
template <int shift, bool twice_plus_one>
inline __m256i scaled_magnitudes(__m256i magnitude, __m256i qmm) {
    const __m256i low16 = _mm256_mullo_epi16(magnitude, qmm);
    const __m256i high16 = _mm256_mulhi_epu16(magnitude, qmm);
    __m256i lo = _mm256_unpacklo_epi16(low16, high16);
    __m256i hi = _mm256_unpackhi_epi16(low16, high16);
    if constexpr (twice_plus_one) {
        const __m256i zero = _mm256_setzero_si256();
        lo = _mm256_add_epi32(_mm256_add_epi32(lo, lo), _mm256_unpacklo_epi16(qmm, zero));
        hi = _mm256_add_epi32(_mm256_add_epi32(hi, hi), _mm256_unpackhi_epi16(qmm, zero));
    }
    // The in-lane unpacks and pack undo each other, so lanes keep their places.
    return _mm256_packs_epi32(_mm256_srli_epi32(lo, shift), _mm256_srli_epi32(hi, shift));
}

// The MPEG-1 branch makes each nonzero value odd with (v - 1) | 1, so 6 becomes 5 and 7 stays 7;
// zero lanes stay zero. The clamp bound is 2047 for positive lanes and 2048 for negative ones
// (sign -1), giving -2048..2047 once the sign is restored.
inline __m256i finish_magnitudes(__m256i v, __m256i sign, bool mpeg1_syntax) {
    if (mpeg1_syntax) {
        const __m256i one = _mm256_set1_epi16(1);
        const __m256i zero_lanes = _mm256_cmpeq_epi16(v, _mm256_setzero_si256());
        v = _mm256_andnot_si256(zero_lanes, _mm256_or_si256(_mm256_sub_epi16(v, one), one));
    }
    v = _mm256_min_epi16(v, _mm256_sub_epi16(_mm256_set1_epi16(2047), sign));
    return apply_sign(v, sign);
}

// Adds the 16 lanes by repeated halving. The 16-bit adds may wrap, but only bit 0 is tested, and
// wrapping keeps parity.
inline bool sum_is_even(__m256i sum) {
    __m128i s = _mm_add_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi16(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi16(s, _mm_srli_si128(s, 4));
    s = _mm_add_epi16(s, _mm_srli_si128(s, 2));
    return (_mm_cvtsi128_si32(s) & 1) == 0;
}

// Widens the 16 matrix bytes at offset i to 16 bits and multiplies them by mquant, keeping the low
// 16 bits of each product.
inline __m256i matrix_times_mquant(const uint8_t* matrix, int i, __m256i mquant) {
    const __m256i m =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + i)));
    return _mm256_mullo_epi16(m, mquant);
}

}  // namespace

int quantise_intra_avx2(const int16_t* source, int16_t* destination, int intra_dc_precision,
                        const QuantiserSetup& setup, int mquant) {
    // Read before the loop, so it keeps the original value even when destination and source are
    // the same array.
    const int dc = source[0];
    const __m256i rounding = _mm256_set1_epi16(static_cast<int16_t>((3 * mquant + 2) >> 2));
    const __m256i reciprocal_mquant = _mm256_set1_epi16(intra_mquant_reciprocal(mquant));
    const __m256i saturation = _mm256_set1_epi16(static_cast<int16_t>(setup.intra_saturation));
    for (int i = 0; i < 64; i += 16) {
        const __m256i x = load16(source + i);
        const __m256i sign = _mm256_srai_epi16(x, 15);
        // Per lane, the magnitude is shifted left by 5 and multiplied by the coefficient's
        // reciprocal, keeping bits 14 up. It is then rounded by adding (3 * mquant + 2) >> 2 and
        // multiplied by the mquant reciprocal, keeping bits 15 up.
        const __m256i a = _mm256_slli_epi16(apply_sign(x, sign), 5);
        __m256i p = mul_bits<14>(a, load16(setup.intra_reciprocal.data() + i));
        p = _mm256_add_epi16(p, rounding);
        __m256i q = mul_bits<15>(p, reciprocal_mquant);
        // A saturating add and then subtract of the same constant caps q at 65535 minus
        // setup.intra_saturation.
        q = _mm256_subs_epu16(_mm256_adds_epu16(q, saturation), saturation);
        store16(destination + i, apply_sign(q, sign));
    }
    // The loop's lane 0 is overwritten by the separate DC quantiser; the return value is always 1.
    destination[0] = quantise_intra_dc(dc, intra_dc_precision);
    return 1;
}

int quantise_non_intra_avx2(const int16_t* source, int16_t* destination,
                            const QuantiserSetup& setup, int mquant) {
    const __m256i reciprocal_mquant = _mm256_set1_epi16(non_intra_mquant_reciprocal(mquant));
    const __m256i saturation = _mm256_set1_epi16(setup.non_intra_saturation);
    const __m256i eight = _mm256_set1_epi16(8);
    __m256i any = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        const __m256i x = load16(source + i);
        const __m256i sign = _mm256_srai_epi16(x, 15);
        const __m256i a32 = _mm256_slli_epi16(apply_sign(x, sign), 5);
        // (32 |x| + 8) >> 4 equals 2 |x| while 32 |x| + 8 fits in 16 bits. Example: |x| = 100
        // gives 3208 >> 4 = 200.
        const __m256i a = _mm256_srli_epi16(_mm256_add_epi16(a32, eight), 4);
        __m256i q = mul_bits<15>(a, reciprocal_mquant);
        // A signed saturating add and subtract cap q at 32767 minus setup.non_intra_saturation.
        // any ORs every level together, so the function returns 0 only when all 64 levels are
        // zero.
        q = _mm256_subs_epi16(_mm256_adds_epi16(q, saturation), saturation);
        any = _mm256_or_si256(any, q);
        store16(destination + i, apply_sign(q, sign));
    }
    return !_mm256_testz_si256(any, any);
}

void dequantise_intra_avx2(const int16_t* levels, int16_t* destination, int intra_dc_precision,
                           const QuantiserSetup& setup, int mquant) {
    // The DC is scaled by 2^(3 - intra_dc_precision): times 8 at precision 0, down to times 1 at
    // precision 3. It is inserted into lane 0 after finish_magnitudes, so it is neither made odd
    // nor clamped.
    const int16_t dc = static_cast<int16_t>(levels[0] * (1 << (3 - intra_dc_precision)));
    const __m256i mq = _mm256_set1_epi16(static_cast<int16_t>(mquant));
    __m256i sum = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        const __m256i level = load16(levels + i);
        const __m256i sign = _mm256_srai_epi16(level, 15);
        const __m256i qmm = matrix_times_mquant(setup.intra_matrix.data(), i, mq);
        __m256i v = finish_magnitudes(scaled_magnitudes<4, false>(apply_sign(level, sign), qmm),
                                      sign, setup.mpeg1_syntax);
        if (i == 0) v = _mm256_insert_epi16(v, dc, 0);
        sum = _mm256_add_epi16(sum, v);
        store16(destination + i, v);
    }
    // Mismatch control outside MPEG-1 syntax: when the sum of all 64 coefficients is even, the low
    // bit of coefficient 63 is flipped.
    if (!setup.mpeg1_syntax && sum_is_even(sum)) destination[63] ^= 1;
}

void dequantise_non_intra_avx2(const int16_t* levels, int16_t* destination,
                               const QuantiserSetup& setup, int mquant) {
    const __m256i mq = _mm256_set1_epi16(static_cast<int16_t>(mquant));
    __m256i sum = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        const __m256i level = load16(levels + i);
        const __m256i sign = _mm256_srai_epi16(level, 15);
        const __m256i qmm = matrix_times_mquant(setup.non_intra_matrix.data(), i, mq);
        __m256i v = scaled_magnitudes<5, true>(apply_sign(level, sign), qmm);
        // Zero levels must stay zero; otherwise (2 * 0 + 1) * qmm would give qmm >> 5, for example
        // 1 for qmm 32.
        v = _mm256_andnot_si256(_mm256_cmpeq_epi16(level, _mm256_setzero_si256()), v);
        v = finish_magnitudes(v, sign, setup.mpeg1_syntax);
        sum = _mm256_add_epi16(sum, v);
        store16(destination + i, v);
    }
    if (!setup.mpeg1_syntax && sum_is_even(sum)) destination[63] ^= 1;
}

}  // namespace zentrova
