// AVX2 variants of the distances, the variance and the SATD: two lines per 256-bit register
// (for the SATD one line of the left and of the right 8x8 block), the half-sample
// interpolation done on both lines at once exactly as the SSE2 code does it.

#include <immintrin.h>

#include <cstdint>

#include "video/core/x86/interpolate_avx2.h"
#include "video/core/x86/interpolate_sse2.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

using simd::interpolate_two_lines;
using simd::load_two_lines;

int sum_epi64(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

// Squared differences of 32 samples added to acc (eight 32-bit lanes).
__m256i add_squares(__m256i acc, __m256i p, __m256i b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dlo =
        _mm256_sub_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(b, zero));
    const __m256i dhi =
        _mm256_sub_epi16(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(b, zero));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(dlo, dlo));
    return _mm256_add_epi32(acc, _mm256_madd_epi16(dhi, dhi));
}

int sum_epi32(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

}  // namespace

namespace {

// Sums of each sample and its right neighbour over a 16-sample line, in 16-bit lanes.
__m256i horizontal_pair_sums(const uint8_t* p) {
    return _mm256_add_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1))));
}

// The distance at a diagonal half-sample position: a line's interpolated samples are
// (pair sums of the line + pair sums of the next + 2) >> 2, so each line's pair sums are
// formed once and serve the interpolated line above and the one below.
int sad_diagonal(const uint8_t* ref, const uint8_t* block, std::ptrdiff_t line, int h) {
    const __m256i two = _mm256_set1_epi16(2);
    __m256i acc = _mm256_setzero_si256();
    __m256i above = horizontal_pair_sums(ref);
    for (int j = 0; j < h; j += 2) {
        const __m256i middle = horizontal_pair_sums(ref + (j + 1) * line);
        const __m256i below = horizontal_pair_sums(ref + (j + 2) * line);
        const __m256i first =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(above, middle), two), 2);
        const __m256i second =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(middle, below), two), 2);
        // packus interleaves the lines by 8 samples within each half; the permutation puts
        // line j in the low half and line j + 1 in the high one, as load_two_lines does.
        const __m256i predicted =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        acc = _mm256_add_epi64(acc,
                               _mm256_sad_epu8(predicted, load_two_lines(block + j * line, line)));
        above = below;
    }
    return sum_epi64(acc);
}

// Whole-sample distance over h lines (a multiple of four): four lines per step into two
// accumulators, so consecutive psadbw do not wait on each other. Inlined, so that the
// motion searches' most frequent call, 16 lines, gets a loop of fixed count to unroll.
[[gnu::always_inline]] inline int sad_whole(const uint8_t* ref, const uint8_t* block,
                                            std::ptrdiff_t line, int h) {
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    for (int j = 0; j < h; j += 4) {
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(load_two_lines(ref + j * line, line),
                                                      load_two_lines(block + j * line, line)));
        acc1 =
            _mm256_add_epi64(acc1, _mm256_sad_epu8(load_two_lines(ref + (j + 2) * line, line),
                                                   load_two_lines(block + (j + 2) * line, line)));
    }
    return sum_epi64(_mm256_add_epi64(acc0, acc1));
}

}  // namespace

int sad_avx2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h, int limit) {
    if (h == 16 && (hx | hy) == 0) return sad_whole(ref, block, lx, 16);
    if (h & 1) return sad_sse2(ref, block, lx, hx, hy, h, limit);
    if (hx && hy) return sad_diagonal(ref, block, lx, h);
    if (hx || hy || (h & 3)) {
        const std::ptrdiff_t line = lx;
        return simd::dispatch_half_sample(hx, hy, [&]<int HX, int HY>() {
            __m256i acc = _mm256_setzero_si256();
            const uint8_t* r = ref;
            const uint8_t* b = block;
            for (int j = 0; j < h; j += 2, r += 2 * line, b += 2 * line) {
                acc = _mm256_add_epi64(acc, _mm256_sad_epu8(interpolate_two_lines<HX, HY>(r, line),
                                                            load_two_lines(b, line)));
            }
            return sum_epi64(acc);
        });
    }
    return sad_whole(ref, block, lx, h);
}

// The four positions share their loads: each pair of lines is read once at the centre, once
// a column to each side and once a line above and below, and the block once.
void sad_half_cross_avx2(const uint8_t* ref, const uint8_t* block, int lx, int h, int sads[4]) {
    if (h & 1) {
        sad_half_cross_sse2(ref, block, lx, h, sads);
        return;
    }
    const std::ptrdiff_t line = lx;
    __m256i left = _mm256_setzero_si256();
    __m256i right = left, above = left, below = left;
    for (int j = 0; j < h; j += 2, ref += 2 * line, block += 2 * line) {
        const __m256i centre = load_two_lines(ref, line);
        const __m256i b = load_two_lines(block, line);
        left = _mm256_add_epi64(
            left, _mm256_sad_epu8(_mm256_avg_epu8(load_two_lines(ref - 1, line), centre), b));
        right = _mm256_add_epi64(
            right, _mm256_sad_epu8(_mm256_avg_epu8(centre, load_two_lines(ref + 1, line)), b));
        above = _mm256_add_epi64(
            above, _mm256_sad_epu8(_mm256_avg_epu8(load_two_lines(ref - line, line), centre), b));
        below = _mm256_add_epi64(
            below, _mm256_sad_epu8(_mm256_avg_epu8(centre, load_two_lines(ref + line, line)), b));
    }
    sads[0] = sum_epi64(left);
    sads[1] = sum_epi64(right);
    sads[2] = sum_epi64(above);
    sads[3] = sum_epi64(below);
}

int sse_avx2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h) {
    if (h & 1) return sse_sse2(ref, block, lx, hx, hy, h);
    const std::ptrdiff_t line = lx;
    return simd::dispatch_half_sample(hx, hy, [&]<int HX, int HY>() {
        __m256i acc = _mm256_setzero_si256();
        const uint8_t* r = ref;
        const uint8_t* b = block;
        for (int j = 0; j < h; j += 2, r += 2 * line, b += 2 * line)
            acc = add_squares(acc, interpolate_two_lines<HX, HY>(r, line), load_two_lines(b, line));
        return sum_epi32(acc);
    });
}

int sse_bidirectional_avx2(const uint8_t* forward_ref, const uint8_t* backward_ref,
                           const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb,
                           int h) {
    if (h & 1)
        return sse_bidirectional_sse2(forward_ref, backward_ref, block, lx, hxf, hyf, hxb, hyb, h);
    const std::ptrdiff_t line = lx;
    return simd::dispatch_half_sample(hxf, hyf, [&]<int HXF, int HYF>() {
        return simd::dispatch_half_sample(hxb, hyb, [&]<int HXB, int HYB>() {
            __m256i acc = _mm256_setzero_si256();
            const uint8_t* f = forward_ref;
            const uint8_t* g = backward_ref;
            const uint8_t* b = block;
            for (int j = 0; j < h; j += 2, f += 2 * line, g += 2 * line, b += 2 * line) {
                const __m256i p = _mm256_avg_epu8(interpolate_two_lines<HXF, HYF>(f, line),
                                                  interpolate_two_lines<HXB, HYB>(g, line));
                acc = add_squares(acc, p, load_two_lines(b, line));
            }
            return sum_epi32(acc);
        });
    });
}

int variance_avx2(const uint8_t* block, int lx) {
    const std::ptrdiff_t line = lx;
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum = zero;
    __m256i squares = zero;
    for (int j = 0; j < 16; j += 2, block += 2 * line) {
        const __m256i p = load_two_lines(block, line);
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(p, zero));
        const __m256i lo = _mm256_unpacklo_epi8(p, zero);
        const __m256i hi = _mm256_unpackhi_epi8(p, zero);
        squares = _mm256_add_epi32(
            squares, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
    }
    const uint32_t s = static_cast<uint32_t>(sum_epi64(sum));
    const uint32_t s2 = static_cast<uint32_t>(sum_epi32(squares));
    return static_cast<int>(s2 - ((s * s) >> 8));
}

namespace {

// Each 256-bit register holds one line of the left 8x8 block (low lane) and of the right one
// (high lane), as 16-bit residuals; the unpacks work within lanes, so one transpose turns
// both blocks.
void transpose_lanes8x8_epi16(__m256i r[8]) {
    __m256i a[8], b[8];
    for (int k = 0; k < 4; ++k) {
        a[2 * k] = _mm256_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
        a[2 * k + 1] = _mm256_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
    }
    b[0] = _mm256_unpacklo_epi32(a[0], a[2]);
    b[1] = _mm256_unpackhi_epi32(a[0], a[2]);
    b[2] = _mm256_unpacklo_epi32(a[1], a[3]);
    b[3] = _mm256_unpackhi_epi32(a[1], a[3]);
    b[4] = _mm256_unpacklo_epi32(a[4], a[6]);
    b[5] = _mm256_unpackhi_epi32(a[4], a[6]);
    b[6] = _mm256_unpacklo_epi32(a[5], a[7]);
    b[7] = _mm256_unpackhi_epi32(a[5], a[7]);
    r[0] = _mm256_unpacklo_epi64(b[0], b[4]);
    r[1] = _mm256_unpackhi_epi64(b[0], b[4]);
    r[2] = _mm256_unpacklo_epi64(b[1], b[5]);
    r[3] = _mm256_unpackhi_epi64(b[1], b[5]);
    r[4] = _mm256_unpacklo_epi64(b[2], b[6]);
    r[5] = _mm256_unpackhi_epi64(b[2], b[6]);
    r[6] = _mm256_unpacklo_epi64(b[3], b[7]);
    r[7] = _mm256_unpackhi_epi64(b[3], b[7]);
}

// The butterflies of distance 1, 2 and 4 (those below `end`).
void hadamard8_lines(__m256i r[8], int end = 8) {
    for (int distance = 1; distance < end; distance *= 2) {
        for (int i = 0; i < 8; ++i) {
            if (i & distance) continue;
            const __m256i a = r[i];
            const __m256i b = r[i + distance];
            r[i] = _mm256_add_epi16(a, b);
            r[i + distance] = _mm256_sub_epi16(a, b);
        }
    }
}

}  // namespace

int satd_avx2(const uint8_t* prediction, const uint8_t* block, int lx) {
    const __m256i twos = _mm256_set1_epi16(2);
    __m256i acc = _mm256_setzero_si256();
    for (int by = 0; by < 16; by += 8) {
        __m256i r[8];
        for (int i = 0; i < 8; ++i) {
            const int offset = (by + i) * lx;
            const __m256i b = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + offset)));
            const __m256i p = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction + offset)));
            r[i] = _mm256_sub_epi16(b, p);
        }
        hadamard8_lines(r);
        transpose_lanes8x8_epi16(r);
        // The second transform's last butterfly is summed without being formed:
        // |a + b| + |a - b| = 2 max(|a|, |b|).
        // Each of those maxima is at most 255 * 32 = 8160, so four of them add up in 16 bits.
        hadamard8_lines(r, 4);
        __m256i larger[4];
        for (int i = 0; i < 4; ++i)
            larger[i] = _mm256_max_epi16(_mm256_abs_epi16(r[i]), _mm256_abs_epi16(r[i + 4]));
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(larger[0], larger[1]),
                                             _mm256_add_epi16(larger[2], larger[3]));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(sum, twos));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

}  // namespace zentrova
