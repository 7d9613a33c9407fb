#pragma once

// Vector twins of the C++ kernels for x86-64: each computes exactly what the C++ kernel of
// the same name with _fixed or _reference in place of its level computes. Each install
// function overwrites the slots it has a twin for and leaves the others untouched.

#include <cstdint>

#include "video/core/kernels.h"

namespace zentrova {

void install_sse2_kernels(KernelTable& kernels, Arithmetic arithmetic);
// Only call after checking the processor for AVX2.
void install_avx2_kernels(KernelTable& kernels, Arithmetic arithmetic);

// SSE2 twins, also the fallbacks of the AVX2 ones.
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
void sad_half_cross_sse2(const uint8_t* ref, const uint8_t* block, int lx, int h, int sads[4]);
int sse_sse2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h);
int sse_bidirectional_sse2(const uint8_t* forward_ref, const uint8_t* backward_ref,
                           const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb, int h);
int variance_sse2(const uint8_t* block, int lx);
int satd_sse2(const uint8_t* prediction, const uint8_t* block, int lx);
void make_prediction_sse2(const uint8_t* source, uint8_t* destination, int lx, int w, int h, int x,
                          int y, int dx, int dy, int average);
void subtract_prediction_sse2(const uint8_t* prediction, const uint8_t* current, int lx,
                              int16_t* block);
void add_prediction_sse2(const uint8_t* prediction, uint8_t* reconstruction, int lx,
                         const int16_t* block);

// The fixed forward transform's row-stage table, shared with its AVX2 variant: [o][p][half][8]
// 16-bit values; entry (o, p, half) holds (coef(row, o, 2p), coef(row, o, 2p + 1)) for the
// four rows 4 * half + 0..3.
const int16_t* forward_dct_row_pair_constants();

// The fixed inverse transform's coefficient pairs, shared with its AVX2 variant:
// 16 entries of 4 equal 32-bit lanes, entry 4 * n + k = (W_0[a][n], W_0[a + 2][n]) packed as
// two 16-bit values, a = 0, 4, 1, 5 for k = 0..3, n = 0..3.
const int32_t* inverse_dct_pair_constants();

// AVX2 twins.
void make_prediction_avx2(const uint8_t* source, uint8_t* destination, int lx, int w, int h, int x,
                          int y, int dx, int dy, int average);
void inverse_dct_avx2(int16_t* block);
int quantise_intra_avx2(const int16_t* source, int16_t* destination, int intra_dc_precision,
                        const QuantiserSetup& setup, int mquant);
int quantise_non_intra_avx2(const int16_t* source, int16_t* destination,
                            const QuantiserSetup& setup, int mquant);
void dequantise_intra_avx2(const int16_t* levels, int16_t* destination, int intra_dc_precision,
                           const QuantiserSetup& setup, int mquant);
void dequantise_non_intra_avx2(const int16_t* levels, int16_t* destination,
                               const QuantiserSetup& setup, int mquant);
void residual_dct_pair_avx2(const uint8_t* prediction_a, const uint8_t* current_a,
                            const uint8_t* prediction_b, const uint8_t* current_b, int lx,
                            int16_t* block_a, int16_t* block_b);
int sad_avx2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h, int limit);
void sad_half_cross_avx2(const uint8_t* ref, const uint8_t* block, int lx, int h, int sads[4]);
int variance_avx2(const uint8_t* block, int lx);
int satd_avx2(const uint8_t* prediction, const uint8_t* block, int lx);
int sse_avx2(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h);
int sse_bidirectional_avx2(const uint8_t* forward_ref, const uint8_t* backward_ref,
                           const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb, int h);

}  // namespace zentrova
