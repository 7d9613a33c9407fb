#pragma once

// The kernel table: one function pointer per inner loop of the video coding core.
//
// Every slot has a plain C++ kernel in each arithmetic (see common/cpu_dispatch.h):
// - fixed: the 16-bit fixed-point arithmetic (transforms, quantisers, sad without early exit)
//   in *_fixed kernels;
// - reference: the described reference variants in *_reference kernels.
// The exact integer slots (sse, sse_bidirectional, variance, satd, make_prediction,
// subtract_prediction, add_prediction, dequantisers) compute the same values in both, so both
// arithmetics share their *_reference kernel. Each instruction-set layer (x86/install_kernels.cpp)
// then replaces the slots it has a vector twin for: a twin computes exactly what its C++ kernel
// computes, so every level of one arithmetic gives the same bytes. The video preparation fills one
// table per job:
//
//     KernelTable kernels = select_kernels(active_arithmetic());
//
// Conventions shared by all slots:
// - A block is 64 signed 16-bit values in raster order (index 8 * row + column). No alignment
//   is required.
// - Pictures are planes of 8-bit samples; `lx` is the line length (distance between lines).
// - Half-sample flags (hx, hy) select the interpolated reference sample at (x, y) from
//   a = (x, y), b = (x + 1, y), c = (x, y + 1), d = (x + 1, y + 1):
//   none: a; hx: (a + b + 1) >> 1; hy: (a + c + 1) >> 1; both: (a + b + c + d + 2) >> 2.
//   With a flag set, the kernel reads one column to the right and/or one line below the
//   block, so the caller keeps those samples inside the picture.

#include <cstdint>

#include "common/cpu_dispatch.h"
#include "video/core/quantise.h"

namespace zentrova {

struct KernelTable {
    // In-place 8x8 transforms.
    // Forward: reference is the orthonormal DCT-II in double precision rounded with
    // floor(S + 0.499999); fixed is the AP-922 fixed-point transform (within +-1 of the
    // reference for inputs in -255..255).
    void (*forward_dct)(int16_t* block) = nullptr;
    // Inverse: reference is the staged integer transform whose output is clipped to
    // -256..255; fixed is the separable fixed-point transform whose output is not clipped.
    void (*inverse_dct)(int16_t* block) = nullptr;

    // Distances between a 16-sample-wide, h-line block and an (interpolated) reference; both
    // pictures use the line length lx.
    // sad: sum of absolute differences. The reference kernel, without interpolation, may
    // return early with a partial sum once a completed line brings the sum to `limit` or
    // more; callers treat any result >= limit as "not better". The fixed kernel always
    // returns the full sum.
    int (*sad)(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h,
               int limit) = nullptr;
    // sad_half_cross: the sad (full sum) at the four half-sample positions around the
    // whole-sample position `ref`, in the order left, right, above, below:
    //     sads[0] = sad(ref - 1, hx), sads[1] = sad(ref, hx),
    //     sads[2] = sad(ref - lx, hy), sads[3] = sad(ref, hy);
    // reads one column left and right and one line above and below the block.
    void (*sad_half_cross)(const uint8_t* ref, const uint8_t* block, int lx, int h,
                           int sads[4]) = nullptr;
    // sse: sum of squared differences.
    int (*sse)(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h) = nullptr;
    // sse_bidirectional: squared differences against (f + g + 1) >> 1, where f and g are the
    // interpolated samples of the forward and backward references.
    int (*sse_bidirectional)(const uint8_t* forward_ref, const uint8_t* backward_ref,
                             const uint8_t* block, int lx, int hxf, int hyf, int hxb, int hyb,
                             int h) = nullptr;
    // satd: sum of the magnitudes of the unnormalised 8x8 Hadamard transforms of
    // (block - prediction), over the four 8x8 blocks of a 16x16 macroblock; no interpolation
    // (a half-sample prediction is built first). About 8 times the sum of the magnitudes of
    // the residual's DCT coefficients, the cost measure of the macroblock mode decision.
    int (*satd)(const uint8_t* prediction, const uint8_t* block, int lx) = nullptr;
    // variance: sum(p^2) - ((sum p)^2 >> 8) over a 16x16 block (256 times the variance).
    int (*variance)(const uint8_t* block, int lx) = nullptr;

    // Prediction of one component: the w x h area at (x, y) of `destination` receives the
    // samples of `source` displaced by (dx, dy) half samples (integer part with an
    // arithmetic shift, so -1 >> 1 = -1), or the rounded average (dst + p + 1) >> 1 with
    // what it already holds when `average` is 1. Both planes use the line length lx.
    void (*make_prediction)(const uint8_t* source, uint8_t* destination, int lx, int w, int h,
                            int x, int y, int dx, int dy, int average) = nullptr;
    // block[r][c] = current[r][c] - prediction[r][c] over 8x8 samples.
    void (*subtract_prediction)(const uint8_t* prediction, const uint8_t* current, int lx,
                                int16_t* block) = nullptr;
    // Two residual transforms at once: block_a = forward_dct(current_a - prediction_a) and
    // block_b likewise, each over 8x8 samples; all four pictures use the line length lx.
    // Exactly subtract_prediction then forward_dct of the same table, block by block.
    void (*residual_dct_pair)(const uint8_t* prediction_a, const uint8_t* current_a,
                              const uint8_t* prediction_b, const uint8_t* current_b, int lx,
                              int16_t* block_a, int16_t* block_b) = nullptr;
    // reconstruction[r][c] = clamp(prediction[r][c] + block[r][c], 0, 255) over 8x8 samples.
    void (*add_prediction)(const uint8_t* prediction, uint8_t* reconstruction, int lx,
                           const int16_t* block) = nullptr;

    // Quantisation (see quantise.h for the arithmetic and the meaning of the setup record).
    // source and destination may be the same block.
    QuantiseIntraFn quantise_intra = nullptr;
    QuantiseNonIntraFn quantise_non_intra = nullptr;
    DequantiseIntraFn dequantise_intra = nullptr;
    DequantiseNonIntraFn dequantise_non_intra = nullptr;
};

// A residual_dct_pair made of one set's subtract_prediction and forward_dct, for the sets
// that have no combined variant of their own.
template <auto subtract_prediction, auto forward_dct>
void residual_dct_pair_of(const uint8_t* prediction_a, const uint8_t* current_a,
                          const uint8_t* prediction_b, const uint8_t* current_b, int lx,
                          int16_t* block_a, int16_t* block_b) {
    subtract_prediction(prediction_a, current_a, lx, block_a);
    forward_dct(block_a);
    subtract_prediction(prediction_b, current_b, lx, block_b);
    forward_dct(block_b);
}

// The table of one arithmetic at one instruction-set level: the C++ kernels of the
// arithmetic, replaced layer by layer (SSE2, AVX2, ...) up to `level` by their vector twins.
// A level above detected_cpu_level() gives the detected level's table. Cheap: call once per
// job.
KernelTable kernels_for(Arithmetic arithmetic, CpuLevel level);

// The table of a job: kernels_for(arithmetic, active_cpu_level()).
KernelTable select_kernels(Arithmetic arithmetic);

}  // namespace zentrova
