#pragma once

// Prediction of every macroblock from the reconstructed references, the residual transform
// into the block store, and the way back: dequantised levels through the inverse DCT plus
// the same prediction rebuild the picture as a decoder sees it. Every function works on the
// macroblock rows first_row .. end_row - 1, so rows can be shared between threads.

#include <cstdint>

#include "common/picture_type.h"
#include "video/core/kernels.h"
#include "video/core/macroblock_info.h"

namespace zentrova {

// Intra macroblocks are predicted by mid grey, so they are coded as sample - 128.
// The prediction functions start at component `first_component` (1: the luminance is
// predicted already, by the mode decision, and left as it is).
void clear_intra_prediction(const PictureGeometry& g, PlanePointers predframe, int i, int j,
                            int first_component = 0);

void predict_macroblock(const KernelTable& kernels, const PictureGeometry& g,
                        ConstPlanePointers oldref, ConstPlanePointers newref,
                        PlanePointers predframe, int i, int j, PictureType picture_coding_type,
                        const MacroblockInfo& record, int first_component = 0);

void predict_picture(const KernelTable& kernels, const PictureGeometry& g,
                     ConstPlanePointers oldref, ConstPlanePointers newref, PlanePointers predframe,
                     PictureType picture_coding_type, const MacroblockInfo* mbinfo, int first_row,
                     int end_row, int first_component = 0);

// blocks[k * block_count + n] = forward DCT of (current - prediction).
// Blocks before `first_block` of each macroblock are left as they are (already transformed).
void transform_picture(const KernelTable& kernels, const PictureGeometry& g,
                       ConstPlanePointers predframe, ConstPlanePointers current,
                       const MacroblockInfo* mbinfo, int16_t* blocks, int first_row, int end_row,
                       int first_block = 0);

// Levels -> coefficients in place, intra or non-intra by each macroblock's type and quantiser.
// Blocks outside a macroblock's coded block pattern hold no levels and are left as they are:
// the decoder rebuilds them as the prediction alone (inverse_transform_picture below).
void dequantise_picture(const KernelTable& kernels, const PictureGeometry& g,
                        const QuantiserSetup& setup, int intra_dc_precision,
                        const MacroblockInfo* mbinfo, int16_t* blocks, int first_row, int end_row);

// reconstruction = clip(prediction + inverse DCT of blocks); the blocks are transformed in place.
// Both directions place each macroblock's blocks by its dct_type. A block outside the coded
// block pattern is the prediction as it stands: every inverse transform turns a block without
// levels (zeros, or in MPEG-2 the mismatch control's lone 1 in the last coefficient) into
// zeros, so it is copied instead.
void inverse_transform_picture(const KernelTable& kernels, const PictureGeometry& g,
                               ConstPlanePointers predframe, PlanePointers reconstruction,
                               const MacroblockInfo* mbinfo, int16_t* blocks, int first_row,
                               int end_row);

}  // namespace zentrova
