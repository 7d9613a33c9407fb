#pragma once

// AVX2 half-sample interpolation of 16-sample lines, two lines per 256-bit register (line p
// in the low half, line p + lx in the high one), rounded exactly as the SSE2 helpers do.
// Only for *_avx2.cpp files.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace zentrova::simd {

static inline __m256i load_two_lines(const uint8_t* p, std::ptrdiff_t lx) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lx)), 1);
}

static inline void store_two_lines(uint8_t* p, std::ptrdiff_t lx, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + lx), _mm256_extracti128_si256(v, 1));
}

// (a + b + c + d + 2) >> 2 per byte, formed in 16-bit lanes.
static inline __m256i average4(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i two = _mm256_set1_epi16(2);
    __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
    lo = _mm256_add_epi16(
        lo, _mm256_add_epi16(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(d, zero)));
    __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
    hi = _mm256_add_epi16(
        hi, _mm256_add_epi16(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(d, zero)));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, two), 2);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, two), 2);
    return _mm256_packus_epi16(lo, hi);
}

// The interpolated samples of lines p and p + lx (16 each) for the half-sample flags.
template <int hx, int hy>
static inline __m256i interpolate_two_lines(const uint8_t* p, std::ptrdiff_t lx) {
    const __m256i a = load_two_lines(p, lx);
    if constexpr (!hx && !hy) {
        return a;
    } else if constexpr (hx && !hy) {
        return _mm256_avg_epu8(a, load_two_lines(p + 1, lx));
    } else if constexpr (!hx && hy) {
        return _mm256_avg_epu8(a, load_two_lines(p + lx, lx));
    } else {
        return average4(a, load_two_lines(p + 1, lx), load_two_lines(p + lx, lx),
                        load_two_lines(p + lx + 1, lx));
    }
}

}  // namespace zentrova::simd
