// SSE2 distance twins: psadbw for absolute differences, pmaddwd for squares. They return
// exactly the C++ sums (sad is the twin of sad_fixed and never stops early).

#include <emmintrin.h>

#include <cstdint>

#include "video/core/x86/interpolate_sse2.h"
#include "video/core/x86/simd_util.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

// _mm_sad_epu8 leaves one total in each 64-bit half, and adding the low 32 bits of both halves
// gives the whole sum. Each half gains at most 8 * 255 per row, which is 32640 for 16 rows.
inline int sad_total(__m128i acc) {
    return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

// Squared differences of 16 samples added to acc (four 32-bit lanes).
inline __m128i add_squares(__m128i acc, __m128i p, __m128i b) {
    // Both operands are widened to 16 bits before subtracting, so each difference stays in
    // -255..255. _mm_madd_epi16 then squares the differences and adds neighbouring pairs into
    // 32-bit lanes, at most 2 * 65025 per pair.
    const __m128i zero = _mm_setzero_si128();
    const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(b, zero));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(dlo, dlo));
    return _mm_add_epi32(acc, _mm_madd_epi16(dhi, dhi));
}

inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

// The half-sample flags become template arguments, so each row's interpolation is fixed at compile
// time. block is stepped by the same stride lx as ref. With hx set, each row also reads sample 16;
// with hy set, it reads the next row. The trailing int is ignored. The sums use 64-bit adds
// because _mm_sad_epu8 yields 64-bit partial totals.
int sad_sse2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h, int) {
    return simd::dispatch_half_sample(hx, hy, [&]<int HX, int HY>() {
        __m128i acc = _mm_setzero_si128();
        const uint8_t* r = ref;
        const uint8_t* b = block;
        for (int j = 0; j < h; ++j, r += lx, b += lx) {
            acc = _mm_add_epi64(acc, _mm_sad_epu8(simd::interpolate<16, HX, HY>(r, lx), load16(b)));
        }
        return sad_total(acc);
    });
}

// Fills sads with the four half-sample neighbours in the order left, right, up, down. Starting one
// sample left, or one row up, with the half flag set averages ref[-1] with ref[0], or the row
// above with this row.
void sad_half_cross_sse2(const uint8_t* ref, const uint8_t* block, int lx, int h, int sads[4]) {
    sads[0] = sad_sse2(ref - 1, block, lx, 1, 0, h, 0);
    sads[1] = sad_sse2(ref, block, lx, 1, 0, h, 0);
    sads[2] = sad_sse2(ref - lx, block, lx, 0, 1, h, 0);
    sads[3] = sad_sse2(ref, block, lx, 0, 1, h, 0);
}

// Each 32-bit lane gains at most 4 * 65025 per row. For 16 rows, each lane and the final four-lane
// sum stay far below 2^31.
int sse_sse2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h) {
    return simd::dispatch_half_sample(hx, hy, [&]<int HX, int HY>() {
        __m128i acc = _mm_setzero_si128();
        const uint8_t* r = ref;
        const uint8_t* b = block;
        for (int j = 0; j < h; ++j, r += lx, b += lx) {
            acc = add_squares(acc, simd::interpolate<16, HX, HY>(r, lx), load16(b));
        }
        return simd::horizontal_sum_epi32(acc);
    });
}

namespace {

// The forward flags are template arguments here, and the backward flags are dispatched inside,
// giving one loop for each of the 16 combinations. The prediction is the pavgb of both
// interpolated references, so halves round up.
template <int HXF, int HYF>
int sse_bidirectional_forward(const uint8_t* forward_ref, const uint8_t* backward_ref,
                              const uint8_t* block, int lx, int hxb, int hyb, int h) {
    return simd::dispatch_half_sample(hxb, hyb, [&]<int HXB, int HYB>() {
        __m128i acc = _mm_setzero_si128();
        const uint8_t* f = forward_ref;
        const uint8_t* g = backward_ref;
        const uint8_t* b = block;
        for (int j = 0; j < h; ++j, f += lx, g += lx, b += lx) {
            const __m128i p = _mm_avg_epu8(simd::interpolate<16, HXF, HYF>(f, lx),
                                           simd::interpolate<16, HXB, HYB>(g, lx));
            acc = add_squares(acc, p, load16(b));
        }
        return simd::horizontal_sum_epi32(acc);
    });
}

}  // namespace

int sse_bidirectional_sse2(const uint8_t* forward_ref, const uint8_t* backward_ref,
                           const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb,
                           int h) {
    return simd::dispatch_half_sample(hxf, hyf, [&]<int HXF, int HYF>() {
        return sse_bidirectional_forward<HXF, HYF>(forward_ref, backward_ref, block, lx, hxb, hyb,
                                                   h);
    });
}

// Sums the 256 samples of a 16x16 block with _mm_sad_epu8 against zero, and their squares with
// _mm_madd_epi16. It returns s2 - (s * s >> 8), which is 256 times the variance, with the division
// floored. s is at most 65280, so s * s fits in uint32. Example: every sample 10 gives s = 2560
// and s2 = 25600; s * s >> 8 = 25600, so the result is 0.
int variance_sse2(const uint8_t* block, int lx) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    __m128i squares = zero;
    for (int j = 0; j < 16; ++j, block += lx) {
        const __m128i p = load16(block);
        sum = _mm_add_epi64(sum, _mm_sad_epu8(p, zero));
        const __m128i lo = _mm_unpacklo_epi8(p, zero);
        const __m128i hi = _mm_unpackhi_epi8(p, zero);
        squares =
            _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    const uint32_t s = static_cast<uint32_t>(sad_total(sum));
    const uint32_t s2 = static_cast<uint32_t>(simd::horizontal_sum_epi32(squares));
    return static_cast<int>(s2 - ((s * s) >> 8));
}

namespace {

// Eight-point Hadamard butterflies across the eight row vectors (16-bit lanes; the residuals
// of 8-bit samples stay within 16 bits through both passes: at most 64 * 255).
inline void hadamard8_rows(__m128i r[8]) {
    // Stages with distance 1, 2 and 4 give an unnormalised eight-point Walsh-Hadamard transform
    // down each lane. Each stage can double the largest magnitude.
    for (int distance = 1; distance < 8; distance *= 2) {
        for (int i = 0; i < 8; ++i) {
            if (i & distance) continue;
            const __m128i a = r[i];
            const __m128i b = r[i + distance];
            r[i] = _mm_add_epi16(a, b);
            r[i + distance] = _mm_sub_epi16(a, b);
        }
    }
}

}  // namespace

// Splits the 16x16 area into four 8x8 blocks. Each residual (block minus prediction) goes through
// Hadamard over rows, a transpose, and Hadamard again, and the absolute coefficients are summed
// without normalisation.
int satd_sse2(const uint8_t* prediction, const uint8_t* block, int lx) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    __m128i acc = zero;
    for (int by = 0; by < 16; by += 8) {
        for (int bx = 0; bx < 16; bx += 8) {
            __m128i r[8];
            for (int i = 0; i < 8; ++i) {
                const int offset = (by + i) * lx + bx;
                const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + offset));
                const __m128i p =
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction + offset));
                r[i] = _mm_sub_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(p, zero));
            }
            hadamard8_rows(r);
            simd::transpose8x8_epi16(r);
            hadamard8_rows(r);
            for (int i = 0; i < 8; ++i) {
                // Absolute value is taken as max(x, -x); magnitudes stay below 32768, so the
                // negation never wraps. Multiplying by ones in _mm_madd_epi16 then adds lane pairs
                // into 32-bit sums.
                const __m128i magnitude = _mm_max_epi16(r[i], _mm_sub_epi16(zero, r[i]));
                acc = _mm_add_epi32(acc, _mm_madd_epi16(magnitude, ones));
            }
        }
    }
    return simd::horizontal_sum_epi32(acc);
}

}  // namespace zentrova
