#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zentrova::audio {

// The matrixing table T[k][n] = cos((2k+1) n pi / 64), rounded to nine decimals.
using MatrixingTable = std::array<std::array<double, 32>, 16>;
const MatrixingTable& matrixing_table();

// The quantiser of one row of 32 subband samples (64-byte aligned for whole-vector loads) (one
// sample time of one part): per subband the scale factor value, the class's A and B, its sign-bit
// weight 2^n, its largest code and 1.0 when the subband is coded (0.0 gives code 0).
struct QuantiserRow {
    alignas(64) double scale[32];
    alignas(64) double a[32];
    alignas(64) double b[32];
    alignas(64) double weight[32];
    alignas(64) double largest[32];
    alignas(64) double coded[32];
};

// The inner loops of the audio encoder. Every set computes each output with the same
// operations in the same order as the reference set, so all sets give identical results.
struct AudioKernels {
    const char* name;
    // Puts 32 PCM samples s(0..31), in time order, into the analysis FIFO at fifo (the
    // write offset): fifo[31 - n] = fifo[31 - n + 512] = s(n) / 32768.
    void (*push)(const int16_t* samples, double* fifo);
    // y[i] = sum over j = 0..7 of fifo[offset + i + 64 j] * C[i + 64 j], i = 0..63. The FIFO
    // is stored twice in a row (1024 values), so no index wraps.
    void (*window)(const double* fifo, int offset, double* y);
    // The 32 subband samples from the 64 windowed sums, by the folded matrixing.
    void (*matrix)(const double* y, double* subbands);
    // The 32 sample codes of one row: d = x / scale * A + B; the sign bit is set for d >= 0,
    // else d + 1 is coded; code = integer part of d * 2^n, plus 2^n with the sign bit,
    // limited to the largest code.
    void (*quantise)(const double* x, const QuantiserRow& q, uint32_t* codes);
};

const AudioKernels& reference_audio_kernels();
// The AVX2 set, or nullptr when it is not built in or the processor lacks AVX2.
const AudioKernels* avx2_audio_kernels();
// The AVX-512 set, or nullptr when it is not built in or the processor lacks AVX-512.
const AudioKernels* avx512_audio_kernels();
// Every set this processor can run, the reference set first.
std::vector<const AudioKernels*> available_audio_kernels();
// The set the encoder uses: the fastest available one, or the reference set when the
// environment variable ZENTROVA_KERNELS is "reference".
const AudioKernels& selected_audio_kernels();

// Folds the 64 windowed sums into the 32 matrixing inputs v[n] (y[48] has weight 0).
inline void fold_matrixing_input(const double* y, double* v) {
    v[0] = y[16];
    for (int i = 0; i < 16; ++i) v[1 + i] = y[15 - i] + y[17 + i];
    for (int i = 0; i < 15; ++i) v[17 + i] = y[33 + i] - y[63 - i];
}

}  // namespace zentrova::audio
