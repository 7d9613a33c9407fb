#pragma once

// The block measures of the look-ahead (SceneAnalyser) on its half-size luma: 8x8 sums of
// absolute differences, whole-sample and half-sample, the absolute deviation from the
// block mean, and the 2x2 mean downscale. Each has a plain twin (`*_plain`) that the vector
// version must equal exactly; the vector versions need only SSE2, every x86-64 has it.

#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zentrova::scene {

inline constexpr int kBlock = 8;  // block side on the half-size picture

inline int block_sad_plain(const uint8_t* a, const uint8_t* b, int stride) {
    int sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) sum += std::abs(a[x] - b[x]);
        a += stride;
        b += stride;
    }
    return sum;
}

// `block` against `reference` at a half-sample position (x2, y2 in half samples), the
// reference samples averaged as the decoder's half-sample prediction does.
inline int block_sad_half_plain(const uint8_t* block, const uint8_t* reference, int stride, int x2,
                                int y2) {
    const int hx = x2 & 1, hy = y2 & 1;
    const uint8_t* a = reference + (y2 >> 1) * stride + (x2 >> 1);
    int sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            const uint8_t* p = a + y * stride + x;
            const int v = (p[0] + p[hx] + p[hy * stride] + p[hy * stride + hx] + 2) >> 2;
            sum += std::abs(block[y * stride + x] - v);
        }
    }
    return sum;
}

// The least of `best` and the distances of `block` at the eight half-sample positions around
// the whole-sample position (x, y) of `reference` that lie within its width x height.
inline int least_half_sample_sad_plain(const uint8_t* block, const uint8_t* reference, int stride,
                                       int x, int y, int width, int height, int best) {
    for (int hy = -1; hy <= 1; ++hy) {
        for (int hx = -1; hx <= 1; ++hx) {
            const int x2 = 2 * x + hx;
            const int y2 = 2 * y + hy;
            if ((hx == 0 && hy == 0) || x2 < 0 || y2 < 0 || (x2 >> 1) + kBlock + (x2 & 1) > width ||
                (y2 >> 1) + kBlock + (y2 & 1) > height)
                continue;
            const int sad = block_sad_half_plain(block, reference, stride, x2, y2);
            if (sad < best) best = sad;
        }
    }
    return best;
}

inline int block_deviation_plain(const uint8_t* a, int stride) {
    int total = 0;
    for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) total += a[y * stride + x];
    const int mean = (total + kBlock * kBlock / 2) / (kBlock * kBlock);
    int sum = 0;
    for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) sum += std::abs(a[y * stride + x] - mean);
    return sum;
}

// One half-size row: out[x] is the rounded mean of the 2x2 samples of rows a and b.
inline void downscale_row_plain(const uint8_t* a, const uint8_t* b, uint8_t* out, int from,
                                int width) {
    for (int x = from; x < width; ++x)
        out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
}

#if defined(__SSE2__)

namespace detail {
inline __m128i two_rows(const uint8_t* p, int stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}
inline int horizontal_sum(__m128i sads) {
    return _mm_cvtsi128_si32(_mm_add_epi32(sads, _mm_srli_si128(sads, 8)));
}
}  // namespace detail

inline int block_sad(const uint8_t* a, const uint8_t* b, int stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < kBlock; y += 2) {
        sum = _mm_add_epi64(sum,
                            _mm_sad_epu8(detail::two_rows(a, stride), detail::two_rows(b, stride)));
        a += 2 * stride;
        b += 2 * stride;
    }
    return detail::horizontal_sum(sum);
}

inline int block_sad_half(const uint8_t* block, const uint8_t* reference, int stride, int x2,
                          int y2) {
    const int hx = x2 & 1, hy = y2 & 1;
    const uint8_t* a = reference + (y2 >> 1) * stride + (x2 >> 1);
    __m128i sum = _mm_setzero_si128();
    if (!(hx && hy)) {
        // Two samples (or one): their rounded mean is pavgb's. Two rows per register.
        const int next = hx ? 1 : hy ? stride : 0;
        for (int y = 0; y < kBlock; y += 2) {
            const uint8_t* p = a + y * stride;
            const __m128i predicted =
                _mm_avg_epu8(detail::two_rows(p, stride), detail::two_rows(p + next, stride));
            sum = _mm_add_epi64(
                sum, _mm_sad_epu8(detail::two_rows(block + y * stride, stride), predicted));
        }
        return detail::horizontal_sum(sum);
    }
    // Four samples, summed in 16-bit lanes: row y in the low half, row y + 1 in the high one.
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    for (int y = 0; y < kBlock; y += 2) {
        const uint8_t* p = a + y * stride;
        const __m128i r0 = detail::two_rows(p, stride);
        const __m128i r1 = detail::two_rows(p + 1, stride);
        const __m128i r2 = detail::two_rows(p + stride, stride);
        const __m128i r3 = detail::two_rows(p + stride + 1, stride);
        __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(r0, zero), _mm_unpacklo_epi8(r1, zero));
        lo = _mm_add_epi16(lo,
                           _mm_add_epi16(_mm_unpacklo_epi8(r2, zero), _mm_unpacklo_epi8(r3, zero)));
        __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(r0, zero), _mm_unpackhi_epi8(r1, zero));
        hi = _mm_add_epi16(hi,
                           _mm_add_epi16(_mm_unpackhi_epi8(r2, zero), _mm_unpackhi_epi8(r3, zero)));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
        sum = _mm_add_epi64(sum, _mm_sad_epu8(detail::two_rows(block + y * stride, stride),
                                              _mm_packus_epi16(lo, hi)));
    }
    return detail::horizontal_sum(sum);
}

// least_half_sample_sad_plain. Away from the edges the four diagonal positions share their
// sums: each reference row's sums of horizontal neighbours (left pair and right pair), and
// those of vertically adjacent rows, serve two diagonals each.
inline int least_half_sample_sad(const uint8_t* block, const uint8_t* reference, int stride, int x,
                                 int y, int width, int height, int best) {
    const auto keep = [&best](int sad) {
        if (sad < best) best = sad;
    };
    if (x < 1 || y < 1 || x + kBlock + 1 > width || y + kBlock + 1 > height) {
        for (int hy = -1; hy <= 1; ++hy) {
            for (int hx = -1; hx <= 1; ++hx) {
                const int x2 = 2 * x + hx;
                const int y2 = 2 * y + hy;
                if ((hx == 0 && hy == 0) || x2 < 0 || y2 < 0 ||
                    (x2 >> 1) + kBlock + (x2 & 1) > width || (y2 >> 1) + kBlock + (y2 & 1) > height)
                    continue;
                keep(block_sad_half(block, reference, stride, x2, y2));
            }
        }
        return best;
    }
    // The two positions across and the two up and down: two samples each.
    keep(block_sad_half(block, reference, stride, 2 * x - 1, 2 * y));
    keep(block_sad_half(block, reference, stride, 2 * x + 1, 2 * y));
    keep(block_sad_half(block, reference, stride, 2 * x, 2 * y - 1));
    keep(block_sad_half(block, reference, stride, 2 * x, 2 * y + 1));
    // Rows -1..8 around the block: left[r] = samples (c - 1) + c, right[r] = c + (c + 1) for
    // the block's columns c, in 16-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    const uint8_t* p = reference + (y - 1) * stride + x;
    __m128i left[kBlock + 2], right[kBlock + 2];
    for (int r = 0; r < kBlock + 2; ++r, p += stride) {
        const __m128i before =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 1)), zero);
        const __m128i at =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        const __m128i after =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1)), zero);
        left[r] = _mm_add_epi16(before, at);
        right[r] = _mm_add_epi16(at, after);
    }
    // Rows r and r + 1 together, with the rounding: the diagonal upwards takes rows -1..6 of
    // these, the one downwards rows 0..7.
    const __m128i two = _mm_set1_epi16(2);
    for (__m128i* sums : {left, right}) {
        for (int r = 0; r < kBlock + 1; ++r)
            sums[r] = _mm_add_epi16(_mm_add_epi16(sums[r], sums[r + 1]), two);
        for (int down = 0; down < 2; ++down) {
            __m128i sad = zero;
            for (int r = 0; r < kBlock; r += 2) {
                const __m128i predicted = _mm_packus_epi16(_mm_srli_epi16(sums[r + down], 2),
                                                           _mm_srli_epi16(sums[r + down + 1], 2));
                sad = _mm_add_epi64(
                    sad, _mm_sad_epu8(detail::two_rows(block + r * stride, stride), predicted));
            }
            keep(detail::horizontal_sum(sad));
        }
    }
    return best;
}

inline int block_deviation(const uint8_t* a, int stride) {
    __m128i rows[kBlock / 2];
    __m128i total = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < kBlock / 2; ++y) {
        rows[y] = detail::two_rows(a + 2 * y * stride, stride);
        total = _mm_add_epi64(total, _mm_sad_epu8(rows[y], zero));
    }
    const int mean = (detail::horizontal_sum(total) + kBlock * kBlock / 2) / (kBlock * kBlock);
    const __m128i means = _mm_set1_epi8(static_cast<char>(mean));
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < kBlock / 2; ++y) sum = _mm_add_epi64(sum, _mm_sad_epu8(rows[y], means));
    return detail::horizontal_sum(sum);
}

inline void downscale_row(const uint8_t* a, const uint8_t* b, uint8_t* out, int width) {
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    const __m128i two = _mm_set1_epi16(2);
    int x = 0;
    // Sixteen outputs a step: the sums of both halves packed into one store.
    for (; x + 16 <= width; x += 16) {
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i ra =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x + 16 * h));
            const __m128i rb =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x + 16 * h));
            __m128i v = _mm_add_epi16(_mm_and_si128(ra, low_byte), _mm_srli_epi16(ra, 8));
            v = _mm_add_epi16(v, _mm_add_epi16(_mm_and_si128(rb, low_byte), _mm_srli_epi16(rb, 8)));
            half[h] = _mm_srli_epi16(_mm_add_epi16(v, two), 2);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(half[0], half[1]));
    }
    for (; x + 8 <= width; x += 8) {
        const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x));
        const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
        __m128i v = _mm_add_epi16(_mm_and_si128(ra, low_byte), _mm_srli_epi16(ra, 8));
        v = _mm_add_epi16(v, _mm_add_epi16(_mm_and_si128(rb, low_byte), _mm_srli_epi16(rb, 8)));
        v = _mm_srli_epi16(_mm_add_epi16(v, two), 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
    }
    downscale_row_plain(a, b, out, x, width);
}

#else

inline int block_sad(const uint8_t* a, const uint8_t* b, int stride) {
    return block_sad_plain(a, b, stride);
}
inline int block_sad_half(const uint8_t* block, const uint8_t* reference, int stride, int x2,
                          int y2) {
    return block_sad_half_plain(block, reference, stride, x2, y2);
}
inline int block_deviation(const uint8_t* a, int stride) {
    return block_deviation_plain(a, stride);
}
inline int least_half_sample_sad(const uint8_t* block, const uint8_t* reference, int stride, int x,
                                 int y, int width, int height, int best) {
    return least_half_sample_sad_plain(block, reference, stride, x, y, width, height, best);
}
inline void downscale_row(const uint8_t* a, const uint8_t* b, uint8_t* out, int width) {
    downscale_row_plain(a, b, out, 0, width);
}

#endif

}  // namespace zentrova::scene
