// AVX2 variant of the fast inverse DCT: the same arithmetic as the SSE2 one (see
// dct_sse2.cpp), arranged to need no transposes. The first pass works along the rows of the
// coefficient block, two rows per register, and gives the rows of its (untransposed) result;
// those rows are exactly the column vectors the second pass consumes, which then works across
// all eight rows at once and gives the output rows directly.

#include <immintrin.h>

#include <cstdint>

#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

// For the first pass: for each coefficient pair k (0: (0,2), 1: (4,6), 2: (1,3), 3: (5,7)),
// the pairs of outputs n = 0..3 in the four 32-bit lanes, repeated in both 128-bit halves.
struct RowPairs {
    alignas(32) int32_t pairs[4][8];
};

const RowPairs& row_pairs() {
    static const RowPairs table = [] {
        const int32_t* shared = inverse_dct_pair_constants();
        RowPairs t{};
        for (int k = 0; k < 4; ++k) {
            for (int n = 0; n < 4; ++n) {
                t.pairs[k][n] = shared[16 * n + 4 * k];
                t.pairs[k][n + 4] = shared[16 * n + 4 * k];
            }
        }
        return t;
    }();
    return table;
}

__m256i load_rows(const int16_t* block, int first, int second) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * second)), 1);
}

// First pass on two rows (one per 128-bit half): (sum + 2048) >> 12, saturated, outputs in
// order 0..7.
__m256i first_pass_rows(__m256i rows, const RowPairs& c) {
    // Words (x0, x2, x1, x3, x4, x6, x5, x7): the dwords are the pairs (0,2), (1,3), (4,6), (5,7).
    const __m256i y = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(rows, _MM_SHUFFLE(3, 1, 2, 0)),
                                             _MM_SHUFFLE(3, 1, 2, 0));
    const auto* k = reinterpret_cast<const __m256i*>(c.pairs);
    const __m256i even = _mm256_add_epi32(
        _mm256_set1_epi32(2048),
        _mm256_add_epi32(
            _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0x00), _mm256_load_si256(k)),
            _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0xAA), _mm256_load_si256(k + 1))));
    const __m256i odd = _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0x55), _mm256_load_si256(k + 2)),
        _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0xFF), _mm256_load_si256(k + 3)));
    const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(even, odd), 12);  // outputs 0..3
    const __m256i high = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_sub_epi32(even, odd), 12),
                                              _MM_SHUFFLE(0, 1, 2, 3));  // outputs 4..7
    return _mm256_packs_epi32(low, high);
}

// From [row a | row b] to the pmaddwd pairs (a[i], b[i]): i = 0..3 in the low half, 4..7 in
// the high half.
__m256i interleave_halves(__m256i ab) {
    const __m256i quarters = _mm256_permute4x64_epi64(ab, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0,
                                           1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    return _mm256_shuffle_epi8(quarters, order);
}

}  // namespace

void inverse_dct_avx2(int16_t* block) {
    const RowPairs& rows = row_pairs();
    // First pass; the result rows u and u + 2 share a register, as the second pass pairs them.
    const __m256i p02 = interleave_halves(first_pass_rows(load_rows(block, 0, 2), rows));
    const __m256i p46 = interleave_halves(first_pass_rows(load_rows(block, 4, 6), rows));
    const __m256i p13 = interleave_halves(first_pass_rows(load_rows(block, 1, 3), rows));
    const __m256i p57 = interleave_halves(first_pass_rows(load_rows(block, 5, 7), rows));

    // Second pass across the rows: (sum + 2^18) >> 19, saturated; output n and 7 - n from
    // the even and odd parts.
    const int32_t* pairs = inverse_dct_pair_constants();
    const __m256i round = _mm256_set1_epi32(1 << 18);
    for (int n = 0; n < 4; ++n) {
        const int32_t* c = pairs + 16 * n;
        const __m256i even = _mm256_add_epi32(
            round, _mm256_add_epi32(_mm256_madd_epi16(p02, _mm256_set1_epi32(c[0])),
                                    _mm256_madd_epi16(p46, _mm256_set1_epi32(c[4]))));
        const __m256i odd = _mm256_add_epi32(_mm256_madd_epi16(p13, _mm256_set1_epi32(c[8])),
                                             _mm256_madd_epi16(p57, _mm256_set1_epi32(c[12])));
        const __m256i sum = _mm256_srai_epi32(_mm256_add_epi32(even, odd), 19);
        const __m256i difference = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), 19);
        // Per half: [sum | difference] of four columns; reorder to [sum 0..7 | difference 0..7].
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(sum, difference), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * (7 - n)),
                         _mm256_extracti128_si256(packed, 1));
    }
}

}  // namespace zentrova
