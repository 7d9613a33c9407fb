#include "video/core/x86/x86_kernels.h"

namespace zentrova {

// Each layer installs the twins of the C++ kernels of the given arithmetic: the exact integer
// slots in both arithmetics, the fixed-point ones only for the fixed arithmetic.

void install_sse2_kernels(KernelTable& k, Arithmetic arithmetic) {
    k.sad_half_cross = sad_half_cross_sse2;
    k.sse = sse_sse2;
    k.sse_bidirectional = sse_bidirectional_sse2;
    k.variance = variance_sse2;
    k.satd = satd_sse2;
    k.make_prediction = make_prediction_sse2;
    k.subtract_prediction = subtract_prediction_sse2;
    k.add_prediction = add_prediction_sse2;
    k.dequantise_intra = dequantise_intra_sse2;
    k.dequantise_non_intra = dequantise_non_intra_sse2;
    if (arithmetic != Arithmetic::fixed) return;
    k.forward_dct = forward_dct_sse2;
    k.inverse_dct = inverse_dct_sse2;
    k.sad = sad_sse2;
    k.residual_dct_pair = residual_dct_pair_of<subtract_prediction_sse2, forward_dct_sse2>;
    k.quantise_intra = quantise_intra_sse2;
    k.quantise_non_intra = quantise_non_intra_sse2;
}

void install_avx2_kernels(KernelTable& k, Arithmetic arithmetic) {
    // Only where 256-bit lanes pay off; the other slots keep their SSE2 twins.
    k.variance = variance_avx2;
    k.sad_half_cross = sad_half_cross_avx2;
    k.satd = satd_avx2;
    k.sse = sse_avx2;
    k.sse_bidirectional = sse_bidirectional_avx2;
    k.make_prediction = make_prediction_avx2;
    k.dequantise_intra = dequantise_intra_avx2;
    k.dequantise_non_intra = dequantise_non_intra_avx2;
    if (arithmetic != Arithmetic::fixed) return;
    k.inverse_dct = inverse_dct_avx2;
    k.residual_dct_pair = residual_dct_pair_avx2;
    k.quantise_intra = quantise_intra_avx2;
    k.quantise_non_intra = quantise_non_intra_avx2;
    k.sad = sad_avx2;
}

}  // namespace zentrova
