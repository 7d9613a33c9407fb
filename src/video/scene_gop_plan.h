#pragma once

// Picture types and coding order of High mode: the regular pattern of the sequence loop (an
// I picture every N pictures, a reference every M, B pictures between), bent to the scene
// cuts. A cut picture is an I picture that starts a closed GOP, and the picture just before
// a cut is a reference, so no B picture has its two references in different scenes. The
// last picture is a reference too, so every B picture has both. A cut up to M pictures
// after a regular I picture's place takes that I picture's place.

#include <vector>

#include "video/gop_structure.h"

namespace zentrova {

// The steps in coding order, one per picture; `cuts` are display numbers, ascending.
std::vector<CodingStep> plan_coding_order(int frame_count, int n, int m,
                                          const std::vector<int>& cuts);

}  // namespace zentrova
