/*
 * Declares the plain C++ kernels that form a motion-compensated prediction, take the 8x8 residual
 * against it and add a decoded residual back, clamped to 0..255.
 */
#pragma once

// Reference prediction kernels (see kernels.h for the contracts).

#include <cstdint>

namespace zentrova {

void make_prediction_reference(const uint8_t* source, uint8_t* destination, int lx, int w, int h,
                               int x, int y, int dx, int dy, int average);
void subtract_prediction_reference(const uint8_t* prediction, const uint8_t* current, int lx,
                                   int16_t* block);
void add_prediction_reference(const uint8_t* prediction, uint8_t* reconstruction, int lx,
                              const int16_t* block);

}  // namespace zentrova
