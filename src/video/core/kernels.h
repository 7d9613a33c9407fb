#pragma once

// The kernel table: one function pointer per inner loop of the video coding core.
//
// Every slot exists in a reference variant (plain C++, always available) and a fast variant
// (SSE2/AVX2 intrinsics on x86-64) that reproduces the encoder's historical 16-bit fixed-point
// arithmetic bit for bit. The video preparation fills one table per job:
//
//     KernelTable kernels = select_kernels(use_fast_kernels());
//     kernels.motion_search = ...;   // chosen per picture by the sequence loop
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

#include "video/core/quantise.h"

namespace zentrova {

struct KernelTable;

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

struct KernelTable {
    // In-place 8x8 transforms.
    // Forward: reference is the orthonormal DCT-II in double precision rounded with
    // floor(S + 0.499999); fast is the AP-922 fixed-point transform (within +-1 of the
    // reference for inputs in -255..255).
    void (*forward_dct)(int16_t* block) = nullptr;
    // Inverse: reference is the staged integer transform whose output is clipped to
    // -256..255; fast is the separable fixed-point transform whose output is not clipped.
    void (*inverse_dct)(int16_t* block) = nullptr;

    // Distances between a 16-sample-wide, h-line block and an (interpolated) reference; both
    // pictures use the line length lx.
    // sad: sum of absolute differences. The reference variant, without interpolation, may
    // return early with a partial sum once a completed line brings the sum to `limit` or
    // more; callers treat any result >= limit as "not better". The fast variant always
    // returns the full sum.
    int (*sad)(const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int h,
               int limit) = nullptr;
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

    // Step search or zero-vector search; not tied to the processor, so select_kernels leaves
    // it empty and the sequence loop sets it per picture.
    MotionSearchFn motion_search = nullptr;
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

// The table of reference variants (fast = false) or of the fastest variants this processor
// runs (fast = true). On processors without SIMD kernels the fast table equals the reference
// table. Cheap: call once per job.
KernelTable select_kernels(bool fast);

// True when the fast kernels should be used: the processor has them and the environment
// does not force the reference set with ZENTROVA_KERNELS=reference.
bool use_fast_kernels();

// SIMD levels of the fast kernels, for tests and benchmarks that compare each level with
// the reference set.
enum class KernelLevel { Reference, Sse2, Avx2 };

// The highest level this processor runs (Reference on non-x86-64 processors).
KernelLevel best_kernel_level();
const char* kernel_level_name(KernelLevel level);

// The table of one level: its own variants where it has them, the level below elsewhere.
// A level above best_kernel_level() gives the best_kernel_level() table.
KernelTable kernels_for_level(KernelLevel level);

}  // namespace zentrova
