#include "video/core/dct_type_choice.h"

#include <cstdint>
#include <cstdlib>

namespace zentrova {

namespace {

// Sum of the coefficient magnitudes of the four luminance blocks in one arrangement.
int64_t luminance_magnitude(const KernelTable& k, const PictureGeometry& g,
                            ConstPlanePointers prediction, ConstPlanePointers current, int i, int j,
                            int dct_type) {
    alignas(32) int16_t blocks[4][64];
    for (int n = 0; n < 4; n += 2) {
        const BlockPlace a = block_place(g, i, j, n, dct_type);
        const BlockPlace b = block_place(g, i, j, n + 1, dct_type);
        k.residual_dct_pair(prediction.plane[0] + a.offset, current.plane[0] + a.offset,
                            prediction.plane[0] + b.offset, current.plane[0] + b.offset, a.lx,
                            blocks[n], blocks[n + 1]);
    }
    int64_t sum = 0;
    for (const auto& block : blocks)
        for (int16_t c : block) sum += std::abs(c);
    return sum;
}

}  // namespace

int choose_dct_type(const KernelTable& kernels, const PictureGeometry& g,
                    ConstPlanePointers prediction, ConstPlanePointers current, int i, int j) {
    const int64_t frame = luminance_magnitude(kernels, g, prediction, current, i, j, 0);
    const int64_t field = luminance_magnitude(kernels, g, prediction, current, i, j, 1);
    return field < frame ? 1 : 0;
}

}  // namespace zentrova
