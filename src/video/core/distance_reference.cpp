/*
 * Reference distance kernels for a 16-sample-wide block: SAD with an early stop at integer
 * positions, SSE against one interpolated reference or the rounded average of two, and the
 * variance of a 16x16 block. Rows of both pointers advance by lx.
 */
#include <cstdlib>

#include "video/core/distance.h"

namespace zentrova {

int sad_reference(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h,
                  int limit) {
    int sum = 0;
    // Only the integer position checks the limit after each row. The interpolated path below
    // always sums all h rows.
    if (!hx && !hy) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < 16; ++i) sum += std::abs(ref[i] - block[i]);
            // A candidate that has already reached the best distance cannot win.
            if (sum >= limit) return sum;
            ref += lx;
            block += lx;
        }
        return sum;
    }
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < 16; ++i)
            sum += std::abs(interpolated_sample(ref + i, lx, hx, hy) - block[i]);
        ref += lx;
        block += lx;
    }
    return sum;
}

int sse_reference(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h) {
    int sum = 0;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < 16; ++i) {
            const int d = interpolated_sample(ref + i, lx, hx, hy) - block[i];
            sum += d * d;
        }
        ref += lx;
        block += lx;
    }
    return sum;
}

int sse_bidirectional_reference(const uint8_t* forward_ref, const uint8_t* backward_ref,
                                const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb,
                                int h) {
    int sum = 0;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < 16; ++i) {
            const int f = interpolated_sample(forward_ref + i, lx, hxf, hyf);
            const int g = interpolated_sample(backward_ref + i, lx, hxb, hyb);
            // The forward and backward samples are averaged with halves rounded up before the
            // difference is taken.
            const int d = ((f + g + 1) >> 1) - block[i];
            sum += d * d;
        }
        forward_ref += lx;
        backward_ref += lx;
        block += lx;
    }
    return sum;
}

int variance_reference(const uint8_t* block, int lx) {
    uint32_t sum = 0;
    uint32_t sum_of_squares = 0;
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            const uint32_t p = block[i];
            sum += p;
            sum_of_squares += p * p;
        }
        block += lx;
    }
    // The result is sum_of_squares minus sum squared over 256, i.e. 256 times the variance of the
    // 256 samples; a flat block gives 0.
    return static_cast<int>(sum_of_squares - ((sum * sum) >> 8));
}

}  // namespace zentrova
