#pragma once

// Motion estimation and the macroblock mode decision: for every macroblock of a picture,
// intra, no motion compensation (P), forward, backward or interpolated, with its vectors.
// Only luminance takes part. Rows are independent, so a picture may be split by rows
// between threads without changing any result.

#include <cstdint>

#include "common/picture_type.h"
#include "video/core/kernels.h"
#include "video/core/macroblock_info.h"
#include "video/core/step_search.h"

namespace zentrova {

// Prediction errors below this never make a macroblock intra (9 x 256).
inline constexpr int kIntraThreshold = 2304;

struct MotionEstimationPictures {
    const uint8_t* current = nullptr;  // luminance of the picture being coded
    const uint8_t* oldorg = nullptr;   // past reference: source and reconstruction
    const uint8_t* oldref = nullptr;
    const uint8_t* neworg = nullptr;  // future reference (B pictures)
    const uint8_t* newref = nullptr;
    PictureType picture_coding_type = PictureType::I;
    int sxf = 0, syf = 0, sxb = 0, syb = 0;
    MotionSearchFn search = step_search;  // the sequence loop's choice for this picture
};

void estimate_macroblock(const KernelTable& kernels, const PictureGeometry& g,
                         const MotionEstimationPictures& p, int i, int j, MacroblockInfo& record);

// Macroblock rows first_row .. end_row - 1.
void estimate_motion(const KernelTable& kernels, const PictureGeometry& g,
                     const MotionEstimationPictures& p, MacroblockInfo* mbinfo, int first_row,
                     int end_row);

}  // namespace zentrova
