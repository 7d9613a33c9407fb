#pragma once

// The chroma filters that take full-resolution Cb/Cr to 4:2:2 (horizontal) and 4:2:0
// (vertical). Samples beyond the ends of a row or column repeat the edge sample.

#include <cstdint>

#include "common/cpu_dispatch.h"

namespace zentrova {

enum class HorizontalFilter {
    phase_shifted,  // output half-way between luma columns 2k and 2k + 1
    co_sited,       // output on luma column 2k
};

// MPEG-2 uses the co-sited filter in the reference arithmetic and for 16-sample-wide
// pictures; every other case uses the phase-shifted one.
HorizontalFilter choose_horizontal_filter(bool mpeg1_syntax, Arithmetic arithmetic,
                                          int coded_width);

// Each of the h rows of w samples (line length w) gives w / 2 samples (line length w / 2).
// `level` lets the phase-shifted filter use vector loops up to that instruction set; the
// samples are the same at every level.
void subsample_horizontal(const uint8_t* source, uint8_t* destination, int w, int h,
                          HorizontalFilter filter, CpuLevel level = CpuLevel::c);

// Each column of h samples of a w-wide plane gives h / 2 samples (phase-shifted filter).
void subsample_vertical(const uint8_t* source, uint8_t* destination, int w, int h,
                        CpuLevel level = CpuLevel::c);

}  // namespace zentrova
