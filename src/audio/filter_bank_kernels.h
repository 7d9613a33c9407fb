#pragma once

#include <array>

namespace zentrova::audio {

// The matrixing table T[k][n] = cos((2k+1) n pi / 64), rounded to nine decimals.
using MatrixingTable = std::array<std::array<double, 32>, 16>;
const MatrixingTable& matrixing_table();

// The inner loops of the analysis filter bank. Every set computes each output with the same
// operations in the same order as the reference set, so all sets give identical results.
struct FilterBankKernels {
    const char* name;
    // y[i] = sum over j = 0..7 of fifo[offset + i + 64 j] * C[i + 64 j], i = 0..63. The FIFO
    // is stored twice in a row (1024 values), so no index wraps.
    void (*window)(const double* fifo, int offset, double* y);
    // The 32 subband samples from the 64 windowed sums, by the folded matrixing.
    void (*matrix)(const double* y, double* subbands);
};

const FilterBankKernels& reference_filter_bank_kernels();
// The AVX2 set, or nullptr when it is not built in or the processor lacks AVX2.
const FilterBankKernels* avx2_filter_bank_kernels();
// The set the encoder uses: the fastest available one, or the reference set when the
// environment variable ZENTROVA_KERNELS is "reference".
const FilterBankKernels& selected_filter_bank_kernels();

// Folds the 64 windowed sums into the 32 matrixing inputs v[n] (y[48] has weight 0).
inline void fold_matrixing_input(const double* y, double* v) {
    v[0] = y[16];
    for (int i = 0; i < 16; ++i) v[1 + i] = y[15 - i] + y[17 + i];
    for (int i = 0; i < 15; ++i) v[17 + i] = y[33 + i] - y[63 - i];
}

}  // namespace zentrova::audio
