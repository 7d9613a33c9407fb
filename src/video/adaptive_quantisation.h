#pragma once

// Adaptive quantisation of High mode: each macroblock's quantiser is the picture's qscale
// scaled by its activity against the picture's mean activity. Busy texture hides coarser
// quantisation; flat areas and gentle gradients show every step, so they get finer ones.

#include <cstdint>
#include <vector>

#include "video/core/macroblock_info.h"

namespace zentrova {

// How strongly activity bends the quantiser: the factor is
//     ((2 a + mean) / (a + 2 mean)) ^ kActivityStrength,
// between 2^-s and 2^s.
// 0.35 measured best for PSNR and SSIM together on natural clips (0.5 and more give up
// PSNR for little SSIM).
inline constexpr double kActivityStrength = 0.35;

// The macroblock quantisers (mquant values of the scale) of the picture whose luma is given
// (line length coded_width), for picture qscale `qscale`. `activities` is scratch.
void set_macroblock_quantisers(const uint8_t* luma, const PictureGeometry& g, double qscale,
                               bool non_linear_scale, std::vector<double>& activities,
                               std::vector<int>& mquants);

}  // namespace zentrova
