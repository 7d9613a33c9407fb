#pragma once

// Rate-distortion refinement of a quantised block (High mode): the plain quantiser rounds
// each coefficient on its own, but a level's bits depend on the run of zeros before it, and
// an isolated small level far down the scan can cost more bits than the error it removes.
// A dynamic programme over the block's levels in scan order picks, for each, its level or
// one less (zero included; at most seven in a row dropped), minimising
//     squared error (transform domain) + lambda * bits,
// with the bits of the run/level codes, escapes and end of block as the stream spends them.
// The plain intra quantiser rounds up only from 0.625 of a step, leaving some coefficients a
// level below the reconstruction nearest to them: those (zeros among them, up to the last
// level) start one level higher, so the search weighs the nearer reconstruction against the
// level below. No level exceeds the syntax's level limit; non-intra levels only shrink.

#include <cstdint>

#include "video/core/coefficient_coding.h"
#include "video/core/quantise.h"

namespace zentrova {

// lambda = kTrellisLambda * mquant^2 (squared-error units per bit).
inline constexpr double kTrellisLambda = 0.25;

// `coefficients`: the block before quantisation; `levels`: its quantised levels (raster
// order), refined in place. Intra blocks keep their DC level. Returns the refined block's
// nonzero_scan_positions (0 when a non-intra block is left without levels), which the block
// writers take.
uint64_t refine_quantised_block(const int16_t* coefficients, int16_t* levels, bool intra,
                                const QuantiserSetup& setup, int mquant,
                                const BlockCodingOptions& options);

// Bit i set when coefficient i (raster order) lies past half the first intra reconstruction
// level, 32 |x| > mquant * matrix[i]: nearer that level than zero. `mquant` 1..112, matrix
// entries 1..255; any coefficient.
uint64_t coefficients_past_half_step(const int16_t* coefficients, const uint8_t* matrix,
                                     int mquant);

// Bits of one run/level pair as the stream codes it (sign included); `first` for the first
// coefficient of a non-intra block, whose run 0 / level 1 has a short code.
int coefficient_bits(int run, int magnitude, int table_one, bool mpeg1_syntax, bool first);

}  // namespace zentrova
