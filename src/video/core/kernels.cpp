#include "video/core/kernels.h"

#include <cstdlib>
#include <cstring>

#include "video/core/dct.h"
#include "video/core/distance.h"
#include "video/core/prediction.h"
#include "video/core/quantise.h"

#if defined(__x86_64__)
#include "video/core/x86/x86_kernels.h"
#endif

namespace zentrova {

namespace {

KernelTable reference_kernels() {
    KernelTable k;
    k.forward_dct = forward_dct_reference;
    k.inverse_dct = inverse_dct_reference;
    k.sad = sad_reference;
    k.sse = sse_reference;
    k.sse_bidirectional = sse_bidirectional_reference;
    k.variance = variance_reference;
    k.satd = satd_reference;
    k.make_prediction = make_prediction_reference;
    k.subtract_prediction = subtract_prediction_reference;
    k.residual_dct_pair =
        residual_dct_pair_of<subtract_prediction_reference, forward_dct_reference>;
    k.add_prediction = add_prediction_reference;
    k.quantise_intra = quantise_intra_reference;
    k.quantise_non_intra = quantise_non_intra_reference;
    k.dequantise_intra = dequantise_intra_reference;
    k.dequantise_non_intra = dequantise_non_intra_reference;
    return k;
}

}  // namespace

KernelLevel best_kernel_level() {
#if defined(__x86_64__)
    // SSE2 is part of x86-64; AVX2 needs a look at the processor. The explicit init makes
    // the check safe even from static initialisers that run before the compiler's own.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? KernelLevel::Avx2 : KernelLevel::Sse2;
#else
    return KernelLevel::Reference;
#endif
}

const char* kernel_level_name(KernelLevel level) {
    switch (level) {
        case KernelLevel::Reference:
            return "reference";
        case KernelLevel::Sse2:
            return "sse2";
        case KernelLevel::Avx2:
            return "avx2";
    }
    return "unknown";
}

KernelTable kernels_for_level(KernelLevel level) {
    KernelTable k = reference_kernels();
    const KernelLevel best = best_kernel_level();
    if (static_cast<int>(level) > static_cast<int>(best)) level = best;
#if defined(__x86_64__)
    if (level >= KernelLevel::Sse2) install_sse2_kernels(k);
    if (level >= KernelLevel::Avx2) install_avx2_kernels(k);
#endif
    return k;
}

KernelTable select_kernels(bool fast) {
    return fast ? kernels_for_level(best_kernel_level()) : reference_kernels();
}

bool use_fast_kernels() {
    const char* forced = std::getenv("ZENTROVA_KERNELS");
    if (forced != nullptr && std::strcmp(forced, "reference") == 0) return false;
    return best_kernel_level() != KernelLevel::Reference;
}

}  // namespace zentrova
