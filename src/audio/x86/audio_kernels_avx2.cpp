// AVX2 audio kernels: four outputs per vector, each computed with the reference operations
// in the reference order (no fused multiply-add), so the results equal the reference set
// bit for bit.
#include <immintrin.h>

// The build may allow FMA for this file; fusing would change the rounding of each step.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "audio/audio_kernels.h"
#include "audio/audio_tables.h"
#include "audio/x86/audio_kernels_x86.h"

namespace zentrova::audio::x86 {

const AlignedWindow& aligned_window() {
    static const AlignedWindow window = [] {
        AlignedWindow w{};
        for (int i = 0; i < 512; ++i) w.c[i] = kAnalysisWindow[static_cast<std::size_t>(i)];
        return w;
    }();
    return window;
}

void push_avx2(const int16_t* samples, double* fifo) {
    // Dividing by 32768 is exact, and so is multiplying by its reciprocal.
    const __m256d scale = _mm256_set1_pd(1.0 / 32768.0);
    for (int n = 0; n < 32; n += 8) {
        const __m256i wide =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n)));
        const __m256d lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(wide)), scale);
        const __m256d hi =
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(wide, 1)), scale);
        // Samples n..n+3 go to positions 31-n down to 28-n: reversed.
        const __m256d lo_reversed = _mm256_permute4x64_pd(lo, 0x1B);
        const __m256d hi_reversed = _mm256_permute4x64_pd(hi, 0x1B);
        _mm256_storeu_pd(fifo + 28 - n, lo_reversed);
        _mm256_storeu_pd(fifo + 28 - n + 512, lo_reversed);
        _mm256_storeu_pd(fifo + 24 - n, hi_reversed);
        _mm256_storeu_pd(fifo + 24 - n + 512, hi_reversed);
    }
}

void window_avx2(const double* fifo, int offset, double* y) {
    const double* c = aligned_window().c;
    const double* x = fifo + offset;
    for (int i = 0; i < 64; i += 8) {
        __m256d sum0 = _mm256_setzero_pd();
        __m256d sum1 = _mm256_setzero_pd();
        for (int j = 0; j < 512; j += 64) {
            sum0 = _mm256_add_pd(
                sum0, _mm256_mul_pd(_mm256_loadu_pd(x + i + j), _mm256_load_pd(c + i + j)));
            sum1 = _mm256_add_pd(
                sum1, _mm256_mul_pd(_mm256_loadu_pd(x + i + j + 4), _mm256_load_pd(c + i + j + 4)));
        }
        _mm256_storeu_pd(y + i, sum0);
        _mm256_storeu_pd(y + i + 4, sum1);
    }
}

const TransposedTable& transposed_table() {
    static const TransposedTable table = [] {
        TransposedTable tt{};
        const MatrixingTable& t = matrixing_table();
        for (int n = 0; n < 32; ++n)
            for (int r = 0; r < 16; ++r) tt.t[n][r] = t[r][n];
        return tt;
    }();
    return table;
}

void matrix_avx2(const double* y, double* subbands) {
    const TransposedTable& tt = transposed_table();
    // The fold of fold_matrixing_input() four values at a time: v[1+i] = y[15-i] + y[17+i],
    // v[17+i] = y[33+i] - y[63-i]; v[32] is scratch.
    alignas(32) double v[36];
    v[0] = y[16];
    const auto reversed = [](const double* p) {
        return _mm256_permute4x64_pd(_mm256_loadu_pd(p), 0x1B);
    };
    for (int q = 0; q < 4; ++q) {
        _mm256_storeu_pd(v + 1 + 4 * q,
                         _mm256_add_pd(reversed(y + 12 - 4 * q), _mm256_loadu_pd(y + 17 + 4 * q)));
        _mm256_storeu_pd(v + 17 + 4 * q,
                         _mm256_sub_pd(_mm256_loadu_pd(y + 33 + 4 * q), reversed(y + 60 - 4 * q)));
    }
    __m256d even[4];
    __m256d odd[4];
    for (int q = 0; q < 4; ++q) even[q] = odd[q] = _mm256_setzero_pd();
    for (int n = 0; n < 32; n += 2) {
        const __m256d ve = _mm256_broadcast_sd(&v[n]);
        const __m256d vo = _mm256_broadcast_sd(&v[n + 1]);
        for (int q = 0; q < 4; ++q) {
            even[q] = _mm256_add_pd(even[q], _mm256_mul_pd(ve, _mm256_load_pd(&tt.t[n][4 * q])));
            odd[q] = _mm256_add_pd(odd[q], _mm256_mul_pd(vo, _mm256_load_pd(&tt.t[n + 1][4 * q])));
        }
    }
    // Row r gives subbands[r] = E + O and subbands[31 - r] = E - O.
    alignas(32) double sum[16];
    alignas(32) double diff[16];
    for (int q = 0; q < 4; ++q) {
        _mm256_store_pd(sum + 4 * q, _mm256_add_pd(even[q], odd[q]));
        _mm256_store_pd(diff + 4 * q, _mm256_sub_pd(even[q], odd[q]));
    }
    for (int r = 0; r < 16; ++r) {
        subbands[r] = sum[r];
        subbands[31 - r] = diff[r];
    }
}

void quantise_avx2(const double* x, const QuantiserRow& q, uint32_t* codes) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    for (int sb = 0; sb < 32; sb += 4) {
        const __m256d weight = _mm256_load_pd(q.weight + sb);
        const __m256d d = _mm256_add_pd(
            _mm256_mul_pd(_mm256_div_pd(_mm256_loadu_pd(x + sb), _mm256_load_pd(q.scale + sb)),
                          _mm256_load_pd(q.a + sb)),
            _mm256_load_pd(q.b + sb));
        const __m256d negative = _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_LT_OQ), one);
        __m256d code = _mm256_cvtepi32_pd(
            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(d, negative), weight)));
        code = _mm256_add_pd(code, _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_GE_OQ), weight));
        code = _mm256_min_pd(code, _mm256_load_pd(q.largest + sb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + sb),
                         _mm256_cvttpd_epi32(_mm256_mul_pd(code, _mm256_load_pd(q.coded + sb))));
    }
}

}  // namespace zentrova::audio::x86

namespace zentrova::audio {

const AudioKernels* avx2_audio_kernels() {
    static const AudioKernels kernels{"avx2", x86::push_avx2, x86::window_avx2, x86::matrix_avx2,
                                      x86::quantise_avx2};
    return __builtin_cpu_supports("avx2") ? &kernels : nullptr;
}

}  // namespace zentrova::audio
