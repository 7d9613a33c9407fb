// AVX2 prediction: a 16-wide block two lines per 256-bit register, an 8-wide one two lines
// per 128-bit register, interpolated as the SSE2 twin does it; other widths and odd heights
// stay with the SSE2 twin.

#include <immintrin.h>

#include <cstdint>

#include "video/core/x86/interpolate_avx2.h"
#include "video/core/x86/interpolate_sse2.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

// Lines p and p + lx, 8 samples each.
__m128i two_short_lines(const uint8_t* p, std::ptrdiff_t lx) {
    // Line p goes to the low 64 bits and line p + lx to the high 64 bits, so one 128-bit operation
    // serves two rows.
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + lx)));
}

// The vertical case loads lines p + lx and p + 2 lx, so each half is averaged with the line below
// it. hx reads a ninth sample per line. The four-sample case reuses the SSE2 average4, which
// treats all 16 bytes alike.
template <int hx, int hy>
__m128i interpolate_two_short_lines(const uint8_t* p, std::ptrdiff_t lx) {
    const __m128i a = two_short_lines(p, lx);
    if constexpr (!hx && !hy) {
        return a;
    } else if constexpr (hx && !hy) {
        return _mm_avg_epu8(a, two_short_lines(p + 1, lx));
    } else if constexpr (!hx && hy) {
        return _mm_avg_epu8(a, two_short_lines(p + lx, lx));
    } else {
        return simd::average4(a, two_short_lines(p + 1, lx), two_short_lines(p + lx, lx),
                              two_short_lines(p + lx + 1, lx));
    }
}

}  // namespace

void make_prediction_avx2(const uint8_t* source, uint8_t* destination, int lx, int w, int h, int x,
                          int y, int dx, int dy, int average) {
    // The loops below step two rows at a time, so odd heights go to the SSE2 version, as other
    // widths do.
    if ((w != 16 && w != 8) || (h & 1)) {
        make_prediction_sse2(source, destination, lx, w, h, x, y, dx, dy, average);
        return;
    }
    const std::ptrdiff_t line = lx;
    // dx and dy are in half-sample units: dx >> 1 is the whole-sample offset and dx & 1 is the
    // half flag. Example: dx = -3 gives offset -2 plus a half, that is -1.5.
    const uint8_t* s = source + (x + (dx >> 1)) + (y + (dy >> 1)) * line;
    uint8_t* d = destination + x + y * line;
    if (w == 8) {
        simd::dispatch_half_sample(dx & 1, dy & 1, [&]<int HX, int HY>() {
            for (int j = 0; j < h; j += 2, s += 2 * line, d += 2 * line) {
                __m128i p = interpolate_two_short_lines<HX, HY>(s, line);
                if (average) p = _mm_avg_epu8(p, two_short_lines(d, line));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), p);
                // Moves the second row from the high half down for its 8-byte store.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d + line), _mm_unpackhi_epi64(p, p));
            }
            return 0;
        });
        return;
    }
    simd::dispatch_half_sample(dx & 1, dy & 1, [&]<int HX, int HY>() {
        for (int j = 0; j < h; j += 2, s += 2 * line, d += 2 * line) {
            __m256i p = simd::interpolate_two_lines<HX, HY>(s, line);
            if (average) p = _mm256_avg_epu8(p, simd::load_two_lines(d, line));
            simd::store_two_lines(d, line, p);
        }
        return 0;
    });
}

}  // namespace zentrova
