// AVX2 variants of the full-sample SAD and the variance: two lines per 256-bit register.
// Interpolated SADs keep the SSE2 code.

#include <immintrin.h>

#include <cstdint>

#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

__m256i load_two_lines(const uint8_t* p, std::ptrdiff_t lx) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lx)), 1);
}

int sum_epi64(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

int sum_epi32(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

}  // namespace

int sad_avx2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h, int limit) {
    if (hx || hy || (h & 3)) return sad_sse2(ref, block, lx, hx, hy, h, limit);
    const std::ptrdiff_t line = lx;
    // Four lines per step into two accumulators, so consecutive psadbw do not wait on each other.
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    for (int j = 0; j < h; j += 4, ref += 4 * line, block += 4 * line) {
        acc0 = _mm256_add_epi64(
            acc0, _mm256_sad_epu8(load_two_lines(ref, line), load_two_lines(block, line)));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(load_two_lines(ref + 2 * line, line),
                                                      load_two_lines(block + 2 * line, line)));
    }
    return sum_epi64(_mm256_add_epi64(acc0, acc1));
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

}  // namespace zentrova
