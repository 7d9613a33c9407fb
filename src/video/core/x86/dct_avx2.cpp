// AVX2 twin of inverse_dct_fixed: the same arithmetic as the SSE2 one (see
// dct_sse2.cpp), arranged to need no transposes. The first pass works along the rows of the
// coefficient block, two rows per register, and gives the rows of its (untransposed) result;
// those rows are exactly the column vectors the second pass consumes, which then works across
// all eight rows at once and gives the output rows directly.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "video/core/dct.h"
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

// Transposes the 8x8 block of 16-bit values in each 128-bit half of r[0..7] (rows in,
// columns out), both halves at once.
// Inlined, so that the rows stay in registers rather than pass through memory.
[[gnu::always_inline]] inline void transpose_halves(__m256i r[8]) {
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]);
    const __m256i a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]);
    const __m256i a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]);
    const __m256i a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]);
    const __m256i a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2);
    const __m256i b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3);
    const __m256i b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6);
    const __m256i b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7);
    const __m256i b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Eight samples of a and of b, widened: a in the low half, b in the high half.
__m256i load_sample_pair(const uint8_t* a, const uint8_t* b) {
    const __m128i both = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
    return _mm256_cvtepu8_epi16(both);
}

// Sixteen samples from p, widened: the first eight in the low half, the next eight in the high.
__m256i load_wide_line(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The transform of two residual blocks given as x[j] = [line j of block a | line j of block b];
// inlined into each way of loading them, so that the lines stay in registers.
[[gnu::always_inline]] inline void transform_residual_pair(const __m256i x[8], int16_t* block_a,
                                                           int16_t* block_b) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i tan1 = _mm256_set1_epi16(kFdctTan1);
    const __m256i tan2 = _mm256_set1_epi16(kFdctTan2);
    const __m256i tan3m1 = _mm256_set1_epi16(kFdctTan3MinusOne);
    const __m256i cos4 = _mm256_set1_epi16(kFdctCos4);

    const __m256i t07 = _mm256_adds_epi16(x[0], x[7]);
    const __m256i t16 = _mm256_adds_epi16(x[1], x[6]);
    const __m256i t25 = _mm256_adds_epi16(x[2], x[5]);
    const __m256i t34 = _mm256_adds_epi16(x[3], x[4]);
    const __m256i d07 = _mm256_subs_epi16(x[0], x[7]);
    const __m256i d16 = _mm256_subs_epi16(x[1], x[6]);
    const __m256i d25 = _mm256_subs_epi16(x[2], x[5]);
    const __m256i d34 = _mm256_subs_epi16(x[3], x[4]);

    const __m256i f = _mm256_adds_epi16(_mm256_slli_epi16(t07, 3), _mm256_slli_epi16(t34, 3));
    const __m256i e = _mm256_subs_epi16(_mm256_slli_epi16(t07, 3), _mm256_slli_epi16(t34, 3));
    const __m256i c = _mm256_adds_epi16(_mm256_slli_epi16(t16, 3), _mm256_slli_epi16(t25, 3));
    const __m256i b = _mm256_subs_epi16(_mm256_slli_epi16(t16, 3), _mm256_slli_epi16(t25, 3));

    __m256i y[8];
    y[0] = _mm256_adds_epi16(f, c);
    y[4] = _mm256_subs_epi16(f, c);
    y[2] = _mm256_or_si256(_mm256_adds_epi16(e, _mm256_mulhi_epi16(b, tan2)), one);
    y[6] = _mm256_or_si256(_mm256_subs_epi16(_mm256_mulhi_epi16(e, tan2), b), one);

    const __m256i hh = _mm256_adds_epi16(_mm256_slli_epi16(d16, 4), _mm256_slli_epi16(d25, 4));
    const __m256i ii = _mm256_subs_epi16(_mm256_slli_epi16(d16, 4), _mm256_slli_epi16(d25, 4));
    const __m256i jj = _mm256_or_si256(_mm256_mulhi_epi16(hh, cos4), one);
    const __m256i g = _mm256_mulhi_epi16(ii, cos4);
    const __m256i l = _mm256_adds_epi16(_mm256_slli_epi16(d34, 3), g);
    const __m256i n = _mm256_subs_epi16(_mm256_slli_epi16(d34, 3), g);
    const __m256i r = _mm256_adds_epi16(_mm256_slli_epi16(d07, 3), jj);
    const __m256i q = _mm256_subs_epi16(_mm256_slli_epi16(d07, 3), jj);

    y[1] = _mm256_or_si256(_mm256_adds_epi16(r, _mm256_mulhi_epi16(l, tan1)), one);
    y[7] = _mm256_subs_epi16(_mm256_mulhi_epi16(r, tan1), l);
    y[3] = _mm256_subs_epi16(q, _mm256_adds_epi16(n, _mm256_mulhi_epi16(n, tan3m1)));
    y[5] = _mm256_adds_epi16(_mm256_adds_epi16(q, _mm256_mulhi_epi16(q, tan3m1)), n);

    // Row stage: (sum + 2^19) >> 16, saturate, >> 4, with the per-row table. Every row of the
    // table is symmetric (coefficient 7 - n is coefficient n, negated for odd outputs), so the
    // even outputs take the sums y[n] + y[7 - n] and the odd ones the differences, half the
    // products of the plain sums. A residual keeps every column output within +-16320, so
    // these 16-bit sums never saturate and the 32-bit sums are the plain ones. The saturation
    // of sum >> 16 is a no-op (it already fits 16 bits), so the stage is sum >> 20.
    transpose_halves(y);
    const __m256i sums[4] = {_mm256_adds_epi16(y[0], y[7]), _mm256_adds_epi16(y[1], y[6]),
                             _mm256_adds_epi16(y[2], y[5]), _mm256_adds_epi16(y[3], y[4])};
    const __m256i differences[4] = {_mm256_subs_epi16(y[0], y[7]), _mm256_subs_epi16(y[1], y[6]),
                                    _mm256_subs_epi16(y[2], y[5]), _mm256_subs_epi16(y[3], y[4])};
    __m256i lo[2][2], hi[2][2];  // [even / odd][pair]
    for (int p = 0; p < 2; ++p) {
        lo[0][p] = _mm256_unpacklo_epi16(sums[2 * p], sums[2 * p + 1]);
        hi[0][p] = _mm256_unpackhi_epi16(sums[2 * p], sums[2 * p + 1]);
        lo[1][p] = _mm256_unpacklo_epi16(differences[2 * p], differences[2 * p + 1]);
        hi[1][p] = _mm256_unpackhi_epi16(differences[2 * p], differences[2 * p + 1]);
    }
    // The tables are built once; held here so that a block pays no call for them.
    static const int16_t* const table = forward_dct_row_pair_constants();
    const __m256i round = _mm256_set1_epi32(1 << 19);
    __m256i out[8];
    for (int o = 0; o < 8; ++o) {
        const int part = o & 1;
        __m256i sum_lo = round, sum_hi = round;
        for (int p = 0; p < 2; ++p) {
            const int16_t* pair = table + ((o * 4 + p) * 2) * 8;
            const __m256i c_lo =
                _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(pair)));
            const __m256i c_hi = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(pair + 8)));
            sum_lo = _mm256_add_epi32(sum_lo, _mm256_madd_epi16(lo[part][p], c_lo));
            sum_hi = _mm256_add_epi32(sum_hi, _mm256_madd_epi16(hi[part][p], c_hi));
        }
        out[o] = _mm256_packs_epi32(_mm256_srai_epi32(sum_lo, 20), _mm256_srai_epi32(sum_hi, 20));
    }
    transpose_halves(out);
    for (int i = 0; i < 8; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block_a + 8 * i),
                         _mm256_castsi256_si128(out[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block_b + 8 * i),
                         _mm256_extracti128_si256(out[i], 1));
    }
}

}  // namespace

// The SSE2 forward transform (dct_sse2.cpp) on two blocks at once, block a in the low and
// block b in the high 128-bit half of every register; the in-lane unpacks and pmaddwd keep
// the halves apart, so each half computes exactly what the SSE2 code computes.
void residual_dct_pair_avx2(const uint8_t* prediction_a, const uint8_t* current_a,
                            const uint8_t* prediction_b, const uint8_t* current_b, int lx,
                            int16_t* block_a, int16_t* block_b) {
    __m256i x[8];
    if (current_b == current_a + 8 && prediction_b == prediction_a + 8) {
        // Side by side (the luminance pairs): a line of both blocks is one 16-sample load.
        for (int j = 0; j < 8; ++j) {
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(j) * lx;
            x[j] = _mm256_sub_epi16(load_wide_line(current_a + offset),
                                    load_wide_line(prediction_a + offset));
        }
        transform_residual_pair(x, block_a, block_b);
        return;
    }
    for (int j = 0; j < 8; ++j) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(j) * lx;
        x[j] = _mm256_sub_epi16(load_sample_pair(current_a + offset, current_b + offset),
                                load_sample_pair(prediction_a + offset, prediction_b + offset));
    }
    transform_residual_pair(x, block_a, block_b);
}

void inverse_dct_avx2(int16_t* block) {
    const RowPairs& rows = row_pairs();
    // First pass; the result rows u and u + 2 share a register, as the second pass pairs them.
    const __m256i p02 = interleave_halves(first_pass_rows(load_rows(block, 0, 2), rows));
    const __m256i p46 = interleave_halves(first_pass_rows(load_rows(block, 4, 6), rows));
    const __m256i p13 = interleave_halves(first_pass_rows(load_rows(block, 1, 3), rows));
    const __m256i p57 = interleave_halves(first_pass_rows(load_rows(block, 5, 7), rows));

    // Second pass across the rows: (sum + 2^18) >> 19, saturated; output n and 7 - n from
    // the even and odd parts.
    static const int32_t* const pairs = inverse_dct_pair_constants();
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
