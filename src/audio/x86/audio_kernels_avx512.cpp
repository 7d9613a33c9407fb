// AVX-512 audio kernels: the filter bank with eight outputs per vector, each computed with
// the reference operations in the reference order (no fused multiply-add), so the results
// equal the C++ kernels bit for bit. Only installed when the processor has AVX-512.
#include <immintrin.h>

// Fusing a multiply and an add would change the rounding of each step.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "audio/audio_kernels.h"
#include "audio/x86/audio_kernels_x86.h"

namespace zentrova::audio::x86 {

namespace {

inline __m256d reversed(__m256d v) {
    return _mm256_permute4x64_pd(v, 0x1B);
}

void push_avx512(const int16_t* samples, double* fifo) {
    // Whole 64-byte stores, so that the window's loads of the new samples come straight from
    // the store buffer. The samples are reversed while still 16-bit. (The zero-masked
    // conversion with a full mask is the plain one; GCC 12 warns about the plain form.)
    const __m128i backwards = _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    const __m512d scale = _mm512_set1_pd(1.0 / 32768.0);  // exact, as dividing by 32768
    for (int n = 0; n < 32; n += 8) {
        const __m128i pcm = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n)), backwards);
        const __m512d s =
            _mm512_mul_pd(_mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepi16_epi32(pcm)), scale);
        _mm512_storeu_pd(fifo + 24 - n, s);
        _mm512_storeu_pd(fifo + 24 - n + 512, s);
    }
}

void window_avx512(const double* fifo, int offset, double* y) {
    const double* c = aligned_window().c;
    const double* x = fifo + offset;
    for (int i = 0; i < 64; i += 16) {
        __m512d sum0 = _mm512_setzero_pd();
        __m512d sum1 = _mm512_setzero_pd();
        for (int j = 0; j < 512; j += 64) {
            sum0 = _mm512_add_pd(
                sum0, _mm512_mul_pd(_mm512_loadu_pd(x + i + j), _mm512_load_pd(c + i + j)));
            sum1 = _mm512_add_pd(
                sum1, _mm512_mul_pd(_mm512_loadu_pd(x + i + j + 8), _mm512_load_pd(c + i + j + 8)));
        }
        _mm512_storeu_pd(y + i, sum0);
        _mm512_storeu_pd(y + i + 8, sum1);
    }
}

// The fold of fold_matrixing_input() four values at a time: v[1+i] = y[15-i] + y[17+i],
// v[17+i] = y[33+i] - y[63-i]; v[32..35] is scratch.
void fold(const double* y, double* v) {
    v[0] = y[16];
    for (int q = 0; q < 4; ++q) {
        _mm256_storeu_pd(v + 1 + 4 * q, _mm256_add_pd(reversed(_mm256_loadu_pd(y + 12 - 4 * q)),
                                                      _mm256_loadu_pd(y + 17 + 4 * q)));
        _mm256_storeu_pd(v + 17 + 4 * q, _mm256_sub_pd(_mm256_loadu_pd(y + 33 + 4 * q),
                                                       reversed(_mm256_loadu_pd(y + 60 - 4 * q))));
    }
}

// Row r gives subbands[r] = E + O and subbands[31 - r] = E - O.
void store_rows(const __m512d* even, const __m512d* odd, double* subbands) {
    for (int q = 0; q < 2; ++q) {
        _mm512_storeu_pd(subbands + 8 * q, _mm512_add_pd(even[q], odd[q]));
        alignas(64) double diff[8];
        _mm512_store_pd(diff, _mm512_sub_pd(even[q], odd[q]));
        _mm256_storeu_pd(subbands + 28 - 8 * q, reversed(_mm256_load_pd(diff)));
        _mm256_storeu_pd(subbands + 24 - 8 * q, reversed(_mm256_load_pd(diff + 4)));
    }
}

// Sixteen rows in two vectors: each sum is a chain of sixteen additions, so one step alone
// waits on the adder's latency. Two steps side by side keep it busy and share the table's
// loads.
void matrix_avx512(const double* y, int count, double* subbands) {
    const TransposedTable& tt = transposed_table();
    int step = 0;
    for (; step + 2 <= count; step += 2) {
        alignas(32) double v[2][36];
        fold(y + 64 * step, v[0]);
        fold(y + 64 * (step + 1), v[1]);
        __m512d even[2][2];
        __m512d odd[2][2];
        for (int s = 0; s < 2; ++s)
            for (int q = 0; q < 2; ++q) even[s][q] = odd[s][q] = _mm512_setzero_pd();
        for (int n = 0; n < 32; n += 2) {
            for (int q = 0; q < 2; ++q) {
                const __m512d te = _mm512_load_pd(&tt.t[n][8 * q]);
                const __m512d to = _mm512_load_pd(&tt.t[n + 1][8 * q]);
                for (int s = 0; s < 2; ++s) {
                    even[s][q] =
                        _mm512_add_pd(even[s][q], _mm512_mul_pd(_mm512_set1_pd(v[s][n]), te));
                    odd[s][q] =
                        _mm512_add_pd(odd[s][q], _mm512_mul_pd(_mm512_set1_pd(v[s][n + 1]), to));
                }
            }
        }
        store_rows(even[0], odd[0], subbands + 32 * step);
        store_rows(even[1], odd[1], subbands + 32 * (step + 1));
    }
    for (; step < count; ++step) {
        alignas(32) double v[36];
        fold(y + 64 * step, v);
        __m512d even[2];
        __m512d odd[2];
        for (int q = 0; q < 2; ++q) even[q] = odd[q] = _mm512_setzero_pd();
        for (int n = 0; n < 32; n += 2) {
            const __m512d ve = _mm512_set1_pd(v[n]);
            const __m512d vo = _mm512_set1_pd(v[n + 1]);
            for (int q = 0; q < 2; ++q) {
                even[q] =
                    _mm512_add_pd(even[q], _mm512_mul_pd(ve, _mm512_load_pd(&tt.t[n][8 * q])));
                odd[q] =
                    _mm512_add_pd(odd[q], _mm512_mul_pd(vo, _mm512_load_pd(&tt.t[n + 1][8 * q])));
            }
        }
        store_rows(even, odd, subbands + 32 * step);
    }
}

// The AVX2 quantiser eight subbands at a time; the zero-masked forms with a full mask are
// the plain operations.
void quantise_avx512(const double* x, const QuantiserRow& q, uint32_t* codes) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    for (int sb = 0; sb < 32; sb += 8) {
        const __m512d weight = _mm512_load_pd(q.weight + sb);
        const __m512d d = _mm512_add_pd(
            _mm512_mul_pd(_mm512_div_pd(_mm512_loadu_pd(x + sb), _mm512_load_pd(q.scale + sb)),
                          _mm512_load_pd(q.a + sb)),
            _mm512_load_pd(q.b + sb));
        const __m512d negative = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(d, zero, _CMP_LT_OQ), one);
        __m512d code = _mm512_maskz_cvtepi32_pd(
            0xFF,
            _mm512_maskz_cvttpd_epi32(0xFF, _mm512_mul_pd(_mm512_add_pd(d, negative), weight)));
        code = _mm512_add_pd(code,
                             _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(d, zero, _CMP_GE_OQ), weight));
        code = _mm512_maskz_min_pd(0xFF, code, _mm512_load_pd(q.largest + sb));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(codes + sb),
            _mm512_maskz_cvttpd_epi32(0xFF, _mm512_mul_pd(code, _mm512_load_pd(q.coded + sb))));
    }
}

}  // namespace

}  // namespace zentrova::audio::x86

namespace zentrova::audio {

void install_avx512_audio_kernels(AudioKernels& k) {
    // The filter bank only; the model's loops keep their AVX2 twins.
    k.name = "avx512";
    k.push = x86::push_avx512;
    k.window = x86::window_avx512;
    k.matrix = x86::matrix_avx512;
    k.quantise = x86::quantise_avx512;
}

}  // namespace zentrova::audio
