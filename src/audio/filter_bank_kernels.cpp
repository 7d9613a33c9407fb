/*
 * Builds the matrixing cosine table once and provides the reference windowing and matrixing loops,
 * together with the choice between them and the AVX2 set. The choice is made on the first call to
 * selected_filter_bank_kernels and kept for the whole process, so changing the environment
 * variable afterwards has no effect.
 */
#include "audio/filter_bank_kernels.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string_view>

#include "audio/audio_tables.h"

namespace zentrova::audio {

const MatrixingTable& matrixing_table() {
    static const MatrixingTable table = [] {
        MatrixingTable t{};
        for (int k = 0; k < 16; ++k) {
            for (int n = 0; n < 32; ++n) {
                const double c = std::cos((2 * k + 1) * n * std::numbers::pi / 64.0);
                // Rounding fixes the table values, so every kernel set that reads this table
                // multiplies by the same numbers.
                t[k][n] = std::round(c * 1e9) * 1e-9;  // std::round: half away from zero
            }
        }
        return t;
    }();
    return table;
}

namespace {

void window_reference(const double* fifo, int offset, double* y) {
    const double* c = kAnalysisWindow.data();
    for (int i = 0; i < 64; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) sum += fifo[offset + i + 64 * j] * c[i + 64 * j];
        y[i] = sum;
    }
}

void matrix_reference(const double* y, double* subbands) {
    const MatrixingTable& t = matrixing_table();
    double v[32];
    fold_matrixing_input(y, v);
    // Subbands k and 31-k share a row because cos((63-2k) n pi / 64) equals (-1)^n cos((2k+1) n pi
    // / 64). Odd terms therefore add for one and subtract for the other. For example, m = 0 uses
    // row 15 for subbands 15 and 16.
    for (int m = 0; m < 16; ++m) {
        const int r = 15 - m;
        double even = 0.0;
        double odd = 0.0;
        for (int n = 0; n < 32; n += 2) even += v[n] * t[r][n];
        for (int n = 1; n < 32; n += 2) odd += v[n] * t[r][n];
        subbands[15 - m] = even + odd;
        subbands[16 + m] = even - odd;
    }
}

}  // namespace

const FilterBankKernels& reference_filter_bank_kernels() {
    static const FilterBankKernels kernels{"reference", window_reference, matrix_reference};
    return kernels;
}

#if !(defined(__x86_64__) || defined(_M_X64))
// Builds for other processors have no AVX2 set, so selection always falls back to the reference
// set.
const FilterBankKernels* avx2_filter_bank_kernels() {
    return nullptr;
}
#endif

const FilterBankKernels& selected_filter_bank_kernels() {
    static const FilterBankKernels* chosen = [] {
        const char* env = std::getenv("ZENTROVA_KERNELS");
        if (env != nullptr && std::string_view(env) == "reference")
            return &reference_filter_bank_kernels();
        const FilterBankKernels* fast = avx2_filter_bank_kernels();
        return fast != nullptr ? fast : &reference_filter_bank_kernels();
    }();
    return *chosen;
}

}  // namespace zentrova::audio
