#pragma once

// Adaptive quantisation of High mode: each macroblock's quantiser is the picture's qscale
// scaled by its activity against the picture's mean activity. Busy texture hides coarser
// quantisation; flat areas and gentle gradients show every step, so they get finer ones.

#include <cstdint>
#include <vector>

#include "video/core/macroblock_info.h"

namespace zentrova {

// How strongly activity bends the quantiser: the factor is
//     ((2 a + mean) / (a + 2 mean)) ^ strength,
// between 2^-s and 2^s. Constant-rate streams measured best at 0.1 for PSNR and SSIM
// together on the natural clips (with the look-ahead's type ratios 1 : 1.4 : 2; 0.2 and
// more gave up PSNR with SSIM no higher). Two passes keep 0.35, with which their second
// pass meets the average on short clips too.
inline constexpr double kActivityStrength = 0.1;
inline constexpr double kTwoPassActivityStrength = 0.35;

inline double activity_strength(bool constant_bit_rate) {
    return constant_bit_rate ? kActivityStrength : kTwoPassActivityStrength;
}

// The macroblock quantisers (mquant values of the scale) of the picture whose luma is given
// (line length coded_width), for picture qscale `qscale` and activity strength `strength`.
// `activities` is scratch.
void set_macroblock_quantisers(const uint8_t* luma, const PictureGeometry& g, double qscale,
                               bool non_linear_scale, double strength,
                               std::vector<double>& activities, std::vector<int>& mquants);

}  // namespace zentrova
