#pragma once

// The two motion searches of the standard motion estimation, chosen per picture by the
// sequence loop: a coarse-to-fine step search on full samples with a half-sample refinement
// in the reconstruction, and a search that always answers the zero vector.

#include "video/core/kernels.h"

namespace zentrova {

// Result of a motion search: the distance of the best candidate and its position in half
// samples (absolute picture coordinates times two).
struct MotionSearchResult {
    int distance = 0;
    int x = 0;
    int y = 0;
};

// Motion search over `org` (full-sample stage) and `ref` (half-sample stage) for the
// 16 x h block at `block`, around the full-sample position (i0, j0), within +-sx / +-sy
// samples, never leaving the xmax x ymax picture. Uses the distance kernels of `kernels`.
using MotionSearchFn = MotionSearchResult (*)(const KernelTable& kernels, const uint8_t* org,
                                              const uint8_t* ref, const uint8_t* block, int lx,
                                              int i0, int j0, int sx, int sy, int h, int xmax,
                                              int ymax);

// An almost static block (full-sample SAD at its own position of at most this) keeps the
// zero vector without any further search.
inline constexpr int kZeroVectorAcceptance = 700;
inline constexpr int kDistanceLimitStart = 65536;

MotionSearchResult step_search(const KernelTable& kernels, const uint8_t* org, const uint8_t* ref,
                               const uint8_t* block, int lx, int i0, int j0, int sx, int sy, int h,
                               int xmax, int ymax);

MotionSearchResult zero_vector_search(const KernelTable& kernels, const uint8_t* org,
                                      const uint8_t* ref, const uint8_t* block, int lx, int i0,
                                      int j0, int sx, int sy, int h, int xmax, int ymax);

}  // namespace zentrova
