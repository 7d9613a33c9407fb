#pragma once

// Frame or field DCT for a macroblock of an interlaced frame picture. When the picture moved
// between its two fields, neighbouring lines of the frame come from different instants and
// differ more than the lines of one field: the blocks then take one field each (dct_type 1),
// which leaves the transform smooth content and far fewer coefficients.

#include "video/core/kernels.h"
#include "video/core/macroblock_info.h"

namespace zentrova {

// The dct_type (0 frame, 1 field) for the luminance residual current - prediction of the
// macroblock at (i, j): the arrangement whose four transformed blocks have the smaller sum of
// coefficient magnitudes, which follows the bits they cost. The chosen arrangement's four
// transformed blocks are left in `luminance_blocks` (4 x 64 values), so the transform of the
// macroblock starts at its chrominance.
int choose_dct_type(const KernelTable& kernels, const PictureGeometry& g,
                    ConstPlanePointers prediction, ConstPlanePointers current, int i, int j,
                    int16_t* luminance_blocks);

}  // namespace zentrova
