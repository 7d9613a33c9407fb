#pragma once
// The x86 kernels of the audio encoder and the tables they share. The AVX-512 set reuses the
// AVX2 kernels where wider vectors gain nothing.

#include <cstdint>

#include "audio/audio_kernels.h"

namespace zentrova::audio::x86 {

// The analysis window on 64-byte boundaries, so that no load splits a cache line.
struct AlignedWindow {
    alignas(64) double c[512];
};
const AlignedWindow& aligned_window();

// The matrixing table transposed: rows n, columns r, so that neighbouring rows r share one
// vector.
struct TransposedTable {
    alignas(64) double t[32][16];
};
const TransposedTable& transposed_table();

void push_avx2(const int16_t* samples, double* fifo);
void window_avx2(const double* fifo, int offset, double* y);
void matrix_avx2(const double* y, int count, double* subbands);
void quantise_avx2(const double* x, const QuantiserRow& q, uint32_t* codes);
void hartley_level_avx2(double* x, int size, int half, const double* cos, const double* sin);
void spectrum_avx2(const double* h, double* energy, double* cos_phi, double* sin_phi);
void unpredictability_avx2(const PredictionLines& lines);
void scale_factor_indices_avx2(const double* rows, int count, int32_t* indices);
void spreading_avx2(const SpreadingTable& table, const double* e, const double* c, double* ecb,
                    double* cb);

}  // namespace zentrova::audio::x86

namespace zentrova::audio {

// The instruction-set layers: each replaces the slots it has a twin for. Only call after the
// processor check.
void install_avx2_audio_kernels(AudioKernels& kernels);
void install_avx512_audio_kernels(AudioKernels& kernels);

}  // namespace zentrova::audio
