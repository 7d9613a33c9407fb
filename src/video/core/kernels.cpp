/*
 * Builds the KernelTable of function pointers the coder calls. c_kernels fills every entry with a
 * plain C++ version, and fixed arithmetic swaps in fixed-point versions of the DCTs, SAD, the
 * residual DCT pair and the quantisers. kernels_for then lets the SSE2 and AVX2 installers
 * overwrite entries on x86-64, up to the lower of the requested and detected CPU levels;
 * select_kernels asks for the active level.
 */
#include "video/core/kernels.h"

#include "video/core/dct.h"
#include "video/core/distance.h"
#include "video/core/prediction.h"
#include "video/core/quantise.h"

#if defined(__x86_64__)
#include "video/core/x86/x86_kernels.h"
#endif

namespace zentrova {

namespace {

// The plain C++ layer: what every arithmetic computes, and the twin of every vector kernel.
KernelTable c_kernels(Arithmetic arithmetic) {
    KernelTable k;
    k.sad_half_cross = sad_half_cross_reference;
    k.sse = sse_reference;
    k.sse_bidirectional = sse_bidirectional_reference;
    k.variance = variance_reference;
    k.satd = satd_reference;
    k.make_prediction = make_prediction_reference;
    k.subtract_prediction = subtract_prediction_reference;
    k.add_prediction = add_prediction_reference;
    k.dequantise_intra = dequantise_intra_reference;
    k.dequantise_non_intra = dequantise_non_intra_reference;
    if (arithmetic == Arithmetic::fixed) {
        k.forward_dct = forward_dct_fixed;
        k.inverse_dct = inverse_dct_fixed;
        k.sad = sad_fixed;
        k.residual_dct_pair =
            residual_dct_pair_of<subtract_prediction_reference, forward_dct_fixed>;
        k.quantise_intra = quantise_intra_fixed;
        k.quantise_non_intra = quantise_non_intra_fixed;
    } else {
        k.forward_dct = forward_dct_reference;
        k.inverse_dct = inverse_dct_reference;
        k.sad = sad_reference;
        k.residual_dct_pair =
            residual_dct_pair_of<subtract_prediction_reference, forward_dct_reference>;
        k.quantise_intra = quantise_intra_reference;
        k.quantise_non_intra = quantise_non_intra_reference;
    }
    return k;
}

}  // namespace

KernelTable kernels_for(Arithmetic arithmetic, CpuLevel level) {
    KernelTable k = c_kernels(arithmetic);
    // A requested level the CPU does not reach falls back to the detected one, e.g. asking for
    // AVX2 on an SSE2-only machine gives SSE2 kernels.
    if (!level_at_most(level, detected_cpu_level())) level = detected_cpu_level();
#if defined(__x86_64__)
    // SSE2 is installed first so AVX2 entries replace it wherever both exist.
    if (level_at_most(CpuLevel::sse2, level)) install_sse2_kernels(k, arithmetic);
    if (level_at_most(CpuLevel::avx2, level)) install_avx2_kernels(k, arithmetic);
#endif
    return k;
}

KernelTable select_kernels(Arithmetic arithmetic) {
    return kernels_for(arithmetic, active_cpu_level());
}

}  // namespace zentrova
