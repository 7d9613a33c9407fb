#pragma once

// A plain scalar model of the fast kernels' 16-bit arithmetic, one operation at a time as the
// original 64-bit MMX code did it (saturating adds, wrapping shifts, upper-half products,
// 32-bit pmaddwd sums). The SIMD kernels must match it bit for bit on every input.

#include <cstdint>

#include "video/core/quantise.h"

namespace zentrova::model {

void forward_dct(int16_t* block);
void inverse_dct(int16_t* block);
int quantise_intra(const int16_t* source, int16_t* destination, int intra_dc_precision,
                   const QuantiserSetup& setup, int mquant);
int quantise_non_intra(const int16_t* source, int16_t* destination, const QuantiserSetup& setup,
                       int mquant);

}  // namespace zentrova::model
