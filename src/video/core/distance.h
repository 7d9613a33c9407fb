#pragma once

// Distance kernels of the motion estimation in plain C++ (see kernels.h for the contracts).
// Blocks are 16 samples wide; `ref` points at the integer position of the candidate. Only
// sad differs between the arithmetics (the reference one may stop early); the others are
// exact integer sums that both arithmetics share.

#include <cstdint>

namespace zentrova {

int sad_reference(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h,
                  int limit);
// The full sum whatever the limit, as the vector kernels compute it.
int sad_fixed(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h, int limit);
void sad_half_cross_reference(const uint8_t* ref, const uint8_t* block, int lx, int h, int sads[4]);
int sse_reference(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h);
int sse_bidirectional_reference(const uint8_t* forward_ref, const uint8_t* backward_ref,
                                const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb,
                                int h);
int variance_reference(const uint8_t* block, int lx);
int satd_reference(const uint8_t* prediction, const uint8_t* block, int lx);

// The interpolated reference sample at p for the half-sample flags (hx, hy).
inline int interpolated_sample(const uint8_t* p, int lx, int hx, int hy) {
    if (!hx && !hy) return p[0];
    if (hx && !hy) return (p[0] + p[1] + 1) >> 1;
    if (!hx) return (p[0] + p[lx] + 1) >> 1;
    return (p[0] + p[1] + p[lx] + p[lx + 1] + 2) >> 2;
}

}  // namespace zentrova
