#pragma once

#include <array>
#include <cstdint>

#include "audio/audio_kernels.h"

namespace zentrova::audio {

// Index of the smallest scale factor that still covers peak: the largest j in 0..62 with
// 2.0 * 2^(-j/3) >= peak (62 for silence).
int scale_factor_index(double peak);

// Scale factor index of one part of a subband: from the largest magnitude of 12 samples
// taken every `stride` values.
int scale_factor_index_of(const double* samples, int stride);

// Scale factor indices of subbands 0..count-1 of one part: samples[s][sb], s = 0..11.
void scale_factor_indices(const std::array<std::array<double, 32>, 12>& samples, int count,
                          int32_t* indices, const AudioKernels& kernels = selected_audio_kernels());
// The same on 12 rows of 32 values in a row, by the scalar code of the reference kernels.
void scale_factor_indices_of_rows(const double* rows, int count, int32_t* indices);

// Chooses the scale factor selection information (scfsi) of one subband from its three
// scale factor indices and rewrites the indices to the ones that are sent.
int choose_scfsi(std::array<int, 3>& scf);

}  // namespace zentrova::audio
