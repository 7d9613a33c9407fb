/*
 * Compares the frame and field arrangements of a macroblock's luminance residual by transforming
 * both and summing coefficient magnitudes. The frame result goes straight into the caller's buffer
 * and the field result into local scratch, which is copied over only when it wins.
 */
#include "video/core/dct_type_choice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace zentrova {

namespace {

// Transforms the four luminance blocks of the macroblock at (i, j) in one arrangement into
// `blocks` (four blocks of 64) and returns the sum of their coefficient magnitudes.
int64_t transform_luminance(const KernelTable& k, const PictureGeometry& g,
                            ConstPlanePointers prediction, ConstPlanePointers current, int i, int j,
                            int dct_type, int16_t* blocks) {
    // Blocks are transformed two at a time (0 with 1, then 2 with 3), and each pair uses the line
    // stride of its first place.
    for (int n = 0; n < 4; n += 2) {
        const BlockPlace a = block_place(g, i, j, n, dct_type);
        const BlockPlace b = block_place(g, i, j, n + 1, dct_type);
        k.residual_dct_pair(prediction.plane[0] + a.offset, current.plane[0] + a.offset,
                            prediction.plane[0] + b.offset, current.plane[0] + b.offset, a.lx,
                            blocks + n * 64, blocks + (n + 1) * 64);
    }
    int64_t sum = 0;
    for (int n = 0; n < 4 * 64; ++n) sum += std::abs(blocks[n]);
    return sum;
}

}  // namespace

int choose_dct_type(const KernelTable& kernels, const PictureGeometry& g,
                    ConstPlanePointers prediction, ConstPlanePointers current, int i, int j,
                    int16_t* luminance_blocks) {
    alignas(32) int16_t field_blocks[4 * 64];
    const int64_t frame =
        transform_luminance(kernels, g, prediction, current, i, j, 0, luminance_blocks);
    const int64_t field =
        transform_luminance(kernels, g, prediction, current, i, j, 1, field_blocks);
    // Ties keep the frame arrangement; the field blocks are copied only when strictly cheaper, and
    // the copy replaces all 256 values.
    if (field >= frame) return 0;
    std::copy_n(field_blocks, 4 * 64, luminance_blocks);
    return 1;
}

}  // namespace zentrova
