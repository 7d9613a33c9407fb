// AVX2 variant of the fast inverse DCT: the same arithmetic as the SSE2 one (see
// dct_sse2.cpp), with the four-row halves of each pass joined in one 256-bit register.

#include <immintrin.h>

#include <cstdint>

#include "video/core/x86/simd_util.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

// Lane 0 gets the low four values of v, lane 1 the high four, ready for a per-lane unpacklo.
__m256i spread(__m128i v) {
    return _mm256_permute4x64_epi64(_mm256_castsi128_si256(v), _MM_SHUFFLE(1, 1, 0, 0));
}

template <int shift>
void inverse_pass(const __m128i in[8], int rounding, const int32_t* pairs, __m128i out[8]) {
    const __m256i p02 = _mm256_unpacklo_epi16(spread(in[0]), spread(in[2]));
    const __m256i p46 = _mm256_unpacklo_epi16(spread(in[4]), spread(in[6]));
    const __m256i p13 = _mm256_unpacklo_epi16(spread(in[1]), spread(in[3]));
    const __m256i p57 = _mm256_unpacklo_epi16(spread(in[5]), spread(in[7]));
    const __m256i round = _mm256_set1_epi32(rounding);
    for (int n = 0; n < 4; ++n) {
        const int32_t* c = pairs + 16 * n;
        const __m256i even = _mm256_add_epi32(
            round, _mm256_add_epi32(_mm256_madd_epi16(p02, _mm256_set1_epi32(c[0])),
                                    _mm256_madd_epi16(p46, _mm256_set1_epi32(c[4]))));
        const __m256i odd = _mm256_add_epi32(_mm256_madd_epi16(p13, _mm256_set1_epi32(c[8])),
                                             _mm256_madd_epi16(p57, _mm256_set1_epi32(c[12])));
        const __m256i sum = _mm256_srai_epi32(_mm256_add_epi32(even, odd), shift);
        const __m256i difference = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), shift);
        // Per lane: [sum rows | difference rows]; reorder to [sum 0..7 | difference 0..7].
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(sum, difference), _MM_SHUFFLE(3, 1, 2, 0));
        out[n] = _mm256_castsi256_si128(packed);
        out[7 - n] = _mm256_extracti128_si256(packed, 1);
    }
}

}  // namespace

void inverse_dct_avx2(int16_t* block) {
    const int32_t* pairs = inverse_dct_pair_constants();
    __m128i x[8];
    simd::load_block(block, x);
    simd::transpose8x8_epi16(x);
    __m128i scratch[8];
    inverse_pass<12>(x, 2048, pairs, scratch);
    simd::transpose8x8_epi16(scratch);
    __m128i out[8];
    inverse_pass<19>(scratch, 1 << 18, pairs, out);
    simd::store_block(block, out);
}

}  // namespace zentrova
