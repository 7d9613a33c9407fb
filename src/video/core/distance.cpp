/*
 * Plain C++ distance measures between a 16-sample-wide block and a candidate reference or
 * prediction: SAD, with or without early stop, the SADs of the four half-sample neighbours, SSE
 * for one or two references, a Hadamard-based SATD and a variance. Every routine walks rows with
 * the same stride lx for both pointers. Half-sample positions are formed sample by sample through
 * interpolated_sample, so the sums are exact integers.
 */
#include <cstdlib>

#include "video/core/distance.h"

namespace zentrova {

// The limit is ignored; all h rows are always summed.
int sad_fixed(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h, int) {
    int sum = 0;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < 16; ++i)
            sum += std::abs(interpolated_sample(ref + i, lx, hx, hy) - block[i]);
        ref += lx;
        block += lx;
    }
    return sum;
}

// The early exit returns a partial sum that is only known to be at least limit, so callers may
// compare it with the best distance but must not use it as the true SAD.
int sad_reference(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h,
                  int limit) {
    // Interpolated candidates are summed whole, which is the fixed SAD.
    if (hx || hy) return sad_fixed(ref, block, lx, hx, hy, h, limit);
    int sum = 0;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < 16; ++i) sum += std::abs(ref[i] - block[i]);
        // A candidate that has already reached the best distance cannot win.
        if (sum >= limit) return sum;
        ref += lx;
        block += lx;
    }
    return sum;
}

// The four half-sample neighbours of the integer position: left (ref - 1 with hx), right, above
// (ref - lx with hy) and below. Each is a full SAD with no early stop.
void sad_half_cross_reference(const uint8_t* ref, const uint8_t* block, int lx, int h,
                              int sads[4]) {
    sads[0] = sad_fixed(ref - 1, block, lx, 1, 0, h, 0);
    sads[1] = sad_fixed(ref, block, lx, 1, 0, h, 0);
    sads[2] = sad_fixed(ref - lx, block, lx, 0, 1, h, 0);
    sads[3] = sad_fixed(ref, block, lx, 0, 1, h, 0);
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

// The two predictions are averaged with halves rounded up, e.g. f = 10 and g = 11 give 11, before
// the difference is squared.
int sse_bidirectional_reference(const uint8_t* forward_ref, const uint8_t* backward_ref,
                                const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb,
                                int h) {
    int sum = 0;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < 16; ++i) {
            const int f = interpolated_sample(forward_ref + i, lx, hxf, hyf);
            const int g = interpolated_sample(backward_ref + i, lx, hxb, hyb);
            const int d = ((f + g + 1) >> 1) - block[i];
            sum += d * d;
        }
        forward_ref += lx;
        backward_ref += lx;
        block += lx;
    }
    return sum;
}

namespace {

// The eight-point Hadamard transform in place (butterflies at distances 1, 2 and 4; the
// order of the outputs does not matter to a sum of magnitudes).
void hadamard8(int* v, int stride) {
    // The butterflies are unnormalised, so each one-dimensional pass can multiply magnitudes by up
    // to 8.
    for (int distance = 1; distance < 8; distance *= 2) {
        for (int i = 0; i < 8; ++i) {
            if (i & distance) continue;
            const int a = v[i * stride];
            const int b = v[(i + distance) * stride];
            v[i * stride] = a + b;
            v[(i + distance) * stride] = a - b;
        }
    }
}

}  // namespace

// The 16x16 area is split into four 8x8 quadrants. Each quadrant's difference is transformed along
// columns, then rows, and the magnitudes of all 64 results are added.
int satd_reference(const uint8_t* prediction, const uint8_t* block, int lx) {
    int total = 0;
    for (int by = 0; by < 16; by += 8) {
        for (int bx = 0; bx < 16; bx += 8) {
            int d[64];
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    const int offset = (by + r) * lx + bx + c;
                    d[8 * r + c] = block[offset] - prediction[offset];
                }
            }
            for (int c = 0; c < 8; ++c) hadamard8(d + c, 8);
            for (int r = 0; r < 8; ++r) hadamard8(d + 8 * r, 1);
            for (int v : d) total += std::abs(v);
        }
    }
    return total;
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
    // Returns 256 times the variance: sixteen samples of 10 give sum 2560 and squares 25600, so
    // 25600 - (6553600 >> 8) = 0. The largest sum, 65280, squared is 4261478400, which still fits
    // in uint32_t.
    return static_cast<int>(sum_of_squares - ((sum * sum) >> 8));
}

}  // namespace zentrova
