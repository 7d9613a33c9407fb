#pragma once

// Functions here have internal linkage: files built with -mavx2 include them too, and a
// shared out-of-line copy built with AVX2 must never be the one SSE2 code calls.

// Half-sample interpolation of 16 or 8 reference samples in SSE2. pavgb computes
// (a + b + 1) >> 1 exactly; the four-sample case is formed in 16-bit lanes.

#include <emmintrin.h>

#include <cstdint>

namespace zentrova::simd {

template <int width>
static inline __m128i load_samples(const uint8_t* p) {
    if constexpr (width == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
}

template <int width>
static inline void store_samples(uint8_t* p, __m128i v) {
    if constexpr (width == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
}

static inline __m128i average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
    return _mm_packus_epi16(lo, hi);
}

// The interpolated samples of one line at p for the half-sample flags (hx, hy).
template <int width, int hx, int hy>
static inline __m128i interpolate(const uint8_t* p, std::ptrdiff_t lx) {
    const __m128i a = load_samples<width>(p);
    if constexpr (!hx && !hy) {
        return a;
    } else if constexpr (hx && !hy) {
        return _mm_avg_epu8(a, load_samples<width>(p + 1));
    } else if constexpr (!hx && hy) {
        return _mm_avg_epu8(a, load_samples<width>(p + lx));
    } else {
        return average4(a, load_samples<width>(p + 1), load_samples<width>(p + lx),
                        load_samples<width>(p + lx + 1));
    }
}

// Calls f.template operator()<hx, hy>() with the flags as compile-time constants.
template <typename F>
static inline auto dispatch_half_sample(int hx, int hy, F&& f) {
    if (hx) {
        return hy ? f.template operator()<1, 1>() : f.template operator()<1, 0>();
    }
    return hy ? f.template operator()<0, 1>() : f.template operator()<0, 0>();
}

}  // namespace zentrova::simd
