// SSE2 prediction twins: widths 8 and 16 specialised (pavgb for the rounded averages),
// subtraction in 16-bit lanes, reconstruction by saturating add and unsigned pack.

#include <emmintrin.h>

#include <cstdint>

#include "video/core/prediction.h"
#include "video/core/x86/interpolate_sse2.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

// s and d are local copies stepped by lx per row, so any height h works. With average set, the new
// samples are pavgb-ed with what the destination already holds, rounding up.
template <int width>
void predict_rows(const uint8_t* s, uint8_t* d, std::ptrdiff_t lx, int h, int hx, int hy,
                  int average) {
    simd::dispatch_half_sample(hx, hy, [&]<int HX, int HY>() {
        for (int j = 0; j < h; ++j, s += lx, d += lx) {
            __m128i p = simd::interpolate<width, HX, HY>(s, lx);
            if (average) p = _mm_avg_epu8(p, simd::load_samples<width>(d));
            simd::store_samples<width>(d, p);
        }
        return 0;
    });
}

}  // namespace

void make_prediction_sse2(const uint8_t* source, uint8_t* destination, int lx, int w, int h, int x,
                          int y, int dx, int dy, int average) {
    // Only widths 8 and 16 have SIMD rows; any other width goes to the plain C++ reference.
    if (w != 16 && w != 8) {
        make_prediction_reference(source, destination, lx, w, h, x, y, dx, dy, average);
        return;
    }
    const std::ptrdiff_t line = lx;
    // dx and dy are in half-sample units: the shift gives the whole-sample offset, and the low bit
    // selects interpolation. The destination uses the same stride as the source.
    const uint8_t* s = source + (x + (dx >> 1)) + (y + (dy >> 1)) * line;
    uint8_t* d = destination + x + y * line;
    if (w == 16) {
        predict_rows<16>(s, d, line, h, dx & 1, dy & 1, average);
    } else {
        predict_rows<8>(s, d, line, h, dx & 1, dy & 1, average);
    }
}

// Writes an 8x8 residual, current minus prediction, as 64 dense row-major int16 values. After
// widening, each value lies in -255..255.
void subtract_prediction_sse2(const uint8_t* prediction, const uint8_t* current, int lx,
                              int16_t* block) {
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < 8; ++j, prediction += lx, current += lx) {
        const __m128i c = _mm_unpacklo_epi8(simd::load_samples<8>(current), zero);
        const __m128i p = _mm_unpacklo_epi8(simd::load_samples<8>(prediction), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * j), _mm_sub_epi16(c, p));
    }
}

// Adds the residual with signed saturation, then packs with unsigned saturation, so results clamp
// to 0..255. Example: prediction 250 with residual 20 gives 270 and stores 255; prediction 5 with
// residual -20 gives -15 and stores 0.
void add_prediction_sse2(const uint8_t* prediction, uint8_t* reconstruction, int lx,
                         const int16_t* block) {
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < 8; ++j, prediction += lx, reconstruction += lx) {
        const __m128i p = _mm_unpacklo_epi8(simd::load_samples<8>(prediction), zero);
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * j));
        simd::store_samples<8>(reconstruction, _mm_packus_epi16(_mm_adds_epi16(p, b), zero));
    }
}

}  // namespace zentrova
