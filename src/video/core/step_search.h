#pragma once

// The two motion searches the kernel table's motion_search slot can hold (see kernels.h for
// the signature): a coarse-to-fine step search on full samples with a half-sample refinement
// in the reconstruction, and a search that always answers the zero vector.

#include "video/core/kernels.h"

namespace zentrova {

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
