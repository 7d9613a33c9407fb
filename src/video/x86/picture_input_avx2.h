#pragma once

// AVX2 loops of the frame input, used at the AVX2 level and above. Each handles whole groups of 16
// samples and returns where it stopped; the caller finishes the row with the scalar code, so
// the results equal the scalar arithmetic exactly.

#include <cstdint>

namespace zentrova {

// Fast 24/32-bit colour conversion of `columns` pixels (blue, green, red first in each pixel
// of `bytes_per_pixel` bytes). Returns the number of pixels converted.
int convert_row_fast_avx2(const uint8_t* pixels, int bytes_per_pixel, int columns, uint8_t* y,
                          uint8_t* cb, uint8_t* cr);

// Studio-range 24/32-bit colour conversion in groups of 32 pixels; a row of at least 32 is
// converted whole (its last group overlaps the one before). weights[c] holds the red, green
// and blue weights and the offset of Y, Cb and Cr (c = 0, 1, 2); each value is
// (wr * r + wg * g + wb * b + offset) >> 15. The weights fit 16 bits and each offset is a
// multiple of 256 below 2^23. Returns the number of pixels converted.
int convert_row_studio_avx2(const uint8_t* pixels, int bytes_per_pixel, int columns, uint8_t* y,
                            uint8_t* cb, uint8_t* cr, const int weights[3][4]);

// Phase-shifted horizontal filter for outputs k_first .. k_end - 1 of `row`, whose taps must
// all lie inside the row. A range of at least 16 is written whole (its last group overlaps the
// one before). Returns the first output not written.
int subsample_row_phase_shifted_avx2(const uint8_t* row, uint8_t* out, int k_first, int k_end);

// Vertical filter of one output row from its 12 tap rows (top to bottom), w samples wide; a
// row of at least 16 is written whole. Returns the number of samples written.
int subsample_vertical_row_avx2(const uint8_t* const taps[12], uint8_t* out, int w);

}  // namespace zentrova
