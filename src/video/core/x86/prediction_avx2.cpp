// AVX2 prediction: a 16-wide block two lines per register, interpolated as the SSE2 twin
// does it; 8-wide blocks and odd heights stay with the SSE2 twin.

#include <immintrin.h>

#include <cstdint>

#include "video/core/x86/interpolate_avx2.h"
#include "video/core/x86/interpolate_sse2.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

void make_prediction_avx2(const uint8_t* source, uint8_t* destination, int lx, int w, int h, int x,
                          int y, int dx, int dy, int average) {
    if (w != 16 || (h & 1)) {
        make_prediction_sse2(source, destination, lx, w, h, x, y, dx, dy, average);
        return;
    }
    const std::ptrdiff_t line = lx;
    const uint8_t* s = source + (x + (dx >> 1)) + (y + (dy >> 1)) * line;
    uint8_t* d = destination + x + y * line;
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
