/*
 * Motion searches answering a position in half samples. step_search first measures the start
 * position in org and stops there if its distance is small enough; otherwise it narrows a 3 x 3
 * grid of even steps on org, then tries the half-sample positions around the winner in ref with a
 * fresh distance limit. zero_vector_search answers the start position without measuring anything.
 */
#include "video/core/step_search.h"

#include <algorithm>

namespace zentrova {

MotionSearchResult step_search(const KernelTable& kernels, const uint8_t* org, const uint8_t* ref,
                               const uint8_t* block, int lx, int i0, int j0, int sx, int sy, int h,
                               int xmax, int ymax) {
    // Clamps the window so every full-sample candidate keeps the 16 x h block inside the picture.
    const int ilow = std::max(i0 - sx, 0);
    const int ihigh = std::min(i0 + sx, xmax - 16);
    const int jlow = std::max(j0 - sy, 0);
    const int jhigh = std::min(j0 + sy, ymax - h);

    const int d0 = kernels.sad(org + j0 * lx + i0, block, lx, 0, 0, h, kDistanceLimitStart);
    if (d0 <= kZeroVectorAcceptance) return {d0, 2 * i0, 2 * j0};

    // Coarse stage: 3x3 grids of shrinking step on the source picture. Ties keep the earlier
    // candidate, so only a strictly smaller distance moves the best position.
    int dmin = d0;
    int ci = i0;
    int cj = j0;
    // Steps stay even and roughly halve: sx = 15 gives 14, 6, 2; an sx below 2 skips this stage.
    int step = sx & ~1;
    while (step >= 2) {
        int bi = ci;
        int bj = cj;
        for (int j = cj - step; j <= cj + step; j += step) {
            if (j < jlow || j > jhigh) continue;
            for (int i = ci - step; i <= ci + step; i += step) {
                if (i < ilow || i > ihigh) continue;
                const int d = kernels.sad(org + j * lx + i, block, lx, 0, 0, h, dmin);
                if (d < dmin) {
                    dmin = d;
                    bi = i;
                    bj = j;
                }
            }
        }
        ci = bi;
        cj = bj;
        if (step == 2) break;
        step = ((step + 1) / 2) & ~1;
    }

    // Half-sample refinement around the best full-sample position, in the reconstruction.
    const int u0 = 2 * ci > 0 ? 2 * ci - 1 : 2 * ci;
    const int u1 = 2 * ci < 2 * (xmax - 16) ? 2 * ci + 1 : 2 * ci;
    const int v0 = 2 * cj > 0 ? 2 * cj - 1 : 2 * cj;
    const int v1 = 2 * cj < 2 * (ymax - h) ? 2 * cj + 1 : 2 * cj;
    // The limit restarts because distances here are measured in ref, not in org.
    MotionSearchResult best{kDistanceLimitStart, 2 * ci, 2 * cj};
    for (int v = v0; v <= v1; ++v) {
        for (int u = u0; u <= u1; ++u) {
            const int d = kernels.sad(ref + (v >> 1) * lx + (u >> 1), block, lx, u & 1, v & 1, h,
                                      best.distance);
            if (d < best.distance) best = {d, u, v};
        }
    }
    return best;
}

MotionSearchResult zero_vector_search(const KernelTable&, const uint8_t*, const uint8_t*,
                                      const uint8_t*, int, int i0, int j0, int, int, int, int,
                                      int) {
    // The distance is the starting limit, not a measured value.
    return {kDistanceLimitStart, 2 * i0, 2 * j0};
}

}  // namespace zentrova
