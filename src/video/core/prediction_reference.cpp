/*
 * Implements the C++ prediction kernels sample by sample, moving between 8-bit pictures and 16-bit
 * 8x8 residual blocks.
 */
#include <algorithm>

#include "video/core/distance.h"
#include "video/core/prediction.h"

namespace zentrova {

void make_prediction_reference(const uint8_t* source, uint8_t* destination, int lx, int w, int h,
                               int x, int y, int dx, int dy, int average) {
    // An odd component selects the half-sample average; the shift floors, so dx = -3 gives hx 1
    // and a whole-sample step of -2.
    const int hx = dx & 1;
    const int hy = dy & 1;
    const uint8_t* s = source + (x + (dx >> 1)) + static_cast<std::ptrdiff_t>(y + (dy >> 1)) * lx;
    uint8_t* d = destination + x + static_cast<std::ptrdiff_t>(y) * lx;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const int p = interpolated_sample(s + i, lx, hx, hy);
            d[i] = static_cast<uint8_t>(average ? (d[i] + p + 1) >> 1 : p);
        }
        s += lx;
        d += lx;
    }
}

void subtract_prediction_reference(const uint8_t* prediction, const uint8_t* current, int lx,
                                   int16_t* block) {
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i)
            block[8 * j + i] = static_cast<int16_t>(current[i] - prediction[i]);
        prediction += lx;
        current += lx;
    }
}

void add_prediction_reference(const uint8_t* prediction, uint8_t* reconstruction, int lx,
                              const int16_t* block) {
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            // The sum is formed in int before clamping, so any residual saturates to 0 or 255
            // instead of wrapping.
            reconstruction[i] =
                static_cast<uint8_t>(std::clamp(prediction[i] + block[8 * j + i], 0, 255));
        }
        prediction += lx;
        reconstruction += lx;
    }
}

}  // namespace zentrova
