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
    k.make_prediction = make_prediction_reference;
    k.subtract_prediction = subtract_prediction_reference;
    k.add_prediction = add_prediction_reference;
    k.quantise_intra = quantise_intra_reference;
    k.quantise_non_intra = quantise_non_intra_reference;
    k.dequantise_intra = dequantise_intra_reference;
    k.dequantise_non_intra = dequantise_non_intra_reference;
    return k;
}

bool processor_has_avx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

KernelTable select_kernels(bool fast) {
    KernelTable k = reference_kernels();
    if (!fast) return k;
#if defined(__x86_64__)
    // SSE2 is part of x86-64; AVX2 variants replace some SSE2 ones where the processor has it.
    install_sse2_kernels(k);
    if (processor_has_avx2()) install_avx2_kernels(k);
#endif
    return k;
}

bool use_fast_kernels() {
    const char* forced = std::getenv("ZENTROVA_KERNELS");
    if (forced != nullptr && std::strcmp(forced, "reference") == 0) return false;
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

const char* fast_kernel_level() {
#if defined(__x86_64__)
    return processor_has_avx2() ? "avx2" : "sse2";
#else
    return "reference";
#endif
}

}  // namespace zentrova
