#pragma once

// Fast kernel variants for x86-64. Each install function overwrites the slots it has a
// variant for and leaves the others untouched.

#include <cstdint>

#include "video/core/kernels.h"

namespace zentrova {

void install_sse2_kernels(KernelTable& kernels);
// Only call after checking the processor for AVX2.
void install_avx2_kernels(KernelTable& kernels);

// SSE2 variants, also the fallbacks of the AVX2 ones.
void forward_dct_sse2(int16_t* block);
void inverse_dct_sse2(int16_t* block);
int quantise_intra_sse2(const int16_t* source, int16_t* destination, int intra_dc_precision,
                        const QuantiserSetup& setup, int mquant);
int quantise_non_intra_sse2(const int16_t* source, int16_t* destination,
                            const QuantiserSetup& setup, int mquant);
void dequantise_intra_sse2(const int16_t* levels, int16_t* destination, int intra_dc_precision,
                           const QuantiserSetup& setup, int mquant);
void dequantise_non_intra_sse2(const int16_t* levels, int16_t* destination,
                               const QuantiserSetup& setup, int mquant);
int sad_sse2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h, int limit);
int sse_sse2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h);
int sse_bidirectional_sse2(const uint8_t* forward_ref, const uint8_t* backward_ref,
                           const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb, int h);
int variance_sse2(const uint8_t* block, int lx);
void make_prediction_sse2(const uint8_t* source, uint8_t* destination, int lx, int w, int h, int x,
                          int y, int dx, int dy, int average);
void subtract_prediction_sse2(const uint8_t* prediction, const uint8_t* current, int lx,
                              int16_t* block);
void add_prediction_sse2(const uint8_t* prediction, uint8_t* reconstruction, int lx,
                         const int16_t* block);

}  // namespace zentrova
