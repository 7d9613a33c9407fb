// SSE2 twins of forward_dct_fixed and inverse_dct_fixed: the AP-922 transforms in 16-bit lanes.
//
// The matrix stages (the forward transform's row stage, both passes of the inverse) are done
// on the transposed block, so that each lane holds one row and the eight outputs of a row
// come out of pmaddwd sums of coefficient pairs. The sums wrap in 32 bits and are shifted and
// saturated to 16 bits exactly as the 64-bit MMX code did, so the summation order is free.

#include <emmintrin.h>

#include <cstdint>

#include "video/core/dct.h"
#include "video/core/x86/simd_util.h"
#include "video/core/x86/x86_kernels.h"

namespace zentrova {

namespace {

// out[o] (lanes = rows) = sum over i of in[i] * coef(row, o, i); constants as pmaddwd pairs:
// pairs[o][p][half] holds (coef(row, o, 2p), coef(row, o, 2p + 1)) for the four rows of that
// half.
struct PairTable {
    alignas(16) int16_t pairs[8][4][2][8];
};

template <typename Coef>
PairTable make_pair_table(Coef coef) {
    PairTable t{};
    for (int o = 0; o < 8; ++o) {
        for (int p = 0; p < 4; ++p) {
            for (int half = 0; half < 2; ++half) {
                for (int lane = 0; lane < 4; ++lane) {
                    const int row = 4 * half + lane;
                    t.pairs[o][p][half][2 * lane] = coef(row, o, 2 * p);
                    t.pairs[o][p][half][2 * lane + 1] = coef(row, o, 2 * p + 1);
                }
            }
        }
    }
    return t;
}

const PairTable& forward_row_pairs() {
    static const PairTable table =
        make_pair_table([](int row, int u, int n) { return ap922_row_table()[row][u][n]; });
    return table;
}

// The inverse coefficient set is symmetric: W_0[u][7 - n] = (-1)^u W_0[u][n]. Each pass
// forms the even part (u = 0, 2, 4, 6) and odd part (u = 1, 3, 5, 7) of outputs 0..3 and
// gets outputs n and 7 - n as their sum and difference; the 32-bit sums are the same as
// the direct ones, as all of them wrap.
struct InversePairs {
    // pairs[n][k]: (W_0[a][n], W_0[a + 2][n]) in every 32-bit lane, a = 0, 4, 1, 5 for k = 0..3.
    alignas(16) int32_t pairs[4][4][4];
};

const InversePairs& inverse_pairs() {
    static const InversePairs table = [] {
        const auto& w = ap922_row_table()[0];
        InversePairs t{};
        const int first[4] = {0, 4, 1, 5};
        for (int n = 0; n < 4; ++n) {
            for (int k = 0; k < 4; ++k) {
                const uint32_t pair =
                    static_cast<uint16_t>(w[first[k]][n]) |
                    (static_cast<uint32_t>(static_cast<uint16_t>(w[first[k] + 2][n])) << 16);
                for (int lane = 0; lane < 4; ++lane)
                    t.pairs[n][k][lane] = static_cast<int32_t>(pair);
            }
        }
        return t;
    }();
    return table;
}

// One inverse pass: in[u] lane r = coefficient u of row r; out[n] lane r = output n of row r,
// (sum + rounding) >> shift saturated to 16 bits.
template <int shift>
void inverse_pass(const __m128i in[8], int rounding, __m128i out[8]) {
    const __m128i lo[4] = {_mm_unpacklo_epi16(in[0], in[2]), _mm_unpacklo_epi16(in[4], in[6]),
                           _mm_unpacklo_epi16(in[1], in[3]), _mm_unpacklo_epi16(in[5], in[7])};
    const __m128i hi[4] = {_mm_unpackhi_epi16(in[0], in[2]), _mm_unpackhi_epi16(in[4], in[6]),
                           _mm_unpackhi_epi16(in[1], in[3]), _mm_unpackhi_epi16(in[5], in[7])};
    const __m128i round = _mm_set1_epi32(rounding);
    const InversePairs& table = inverse_pairs();
    for (int n = 0; n < 4; ++n) {
        const auto* c = reinterpret_cast<const __m128i*>(table.pairs[n]);
        const __m128i c0 = _mm_load_si128(c), c1 = _mm_load_si128(c + 1);
        const __m128i c2 = _mm_load_si128(c + 2), c3 = _mm_load_si128(c + 3);
        const __m128i even_lo = _mm_add_epi32(
            round, _mm_add_epi32(_mm_madd_epi16(lo[0], c0), _mm_madd_epi16(lo[1], c1)));
        const __m128i even_hi = _mm_add_epi32(
            round, _mm_add_epi32(_mm_madd_epi16(hi[0], c0), _mm_madd_epi16(hi[1], c1)));
        const __m128i odd_lo = _mm_add_epi32(_mm_madd_epi16(lo[2], c2), _mm_madd_epi16(lo[3], c3));
        const __m128i odd_hi = _mm_add_epi32(_mm_madd_epi16(hi[2], c2), _mm_madd_epi16(hi[3], c3));
        out[n] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(even_lo, odd_lo), shift),
                                 _mm_srai_epi32(_mm_add_epi32(even_hi, odd_hi), shift));
        out[7 - n] = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(even_lo, odd_lo), shift),
                                     _mm_srai_epi32(_mm_sub_epi32(even_hi, odd_hi), shift));
    }
}

// columns[i]: lane r holds element i of row r. Produces the 32-bit sums of rows 0..3 (lo)
// and 4..7 (hi) for every output o, adds `rounding`, shifts right arithmetically by `shift`
// and saturates to 16 bits: result[o], lane r = output o of row r.
template <int shift>
void multiply_rows(const __m128i columns[8], const PairTable& table, int rounding,
                   __m128i result[8]) {
    __m128i lo[4], hi[4];
    for (int p = 0; p < 4; ++p) {
        lo[p] = _mm_unpacklo_epi16(columns[2 * p], columns[2 * p + 1]);
        hi[p] = _mm_unpackhi_epi16(columns[2 * p], columns[2 * p + 1]);
    }
    const __m128i round = _mm_set1_epi32(rounding);
    for (int o = 0; o < 8; ++o) {
        const auto* c = reinterpret_cast<const __m128i*>(table.pairs[o]);
        __m128i sum_lo = round, sum_hi = round;
        for (int p = 0; p < 4; ++p) {
            sum_lo = _mm_add_epi32(sum_lo, _mm_madd_epi16(lo[p], _mm_load_si128(c + 2 * p)));
            sum_hi = _mm_add_epi32(sum_hi, _mm_madd_epi16(hi[p], _mm_load_si128(c + 2 * p + 1)));
        }
        result[o] = _mm_packs_epi32(_mm_srai_epi32(sum_lo, shift), _mm_srai_epi32(sum_hi, shift));
    }
}

}  // namespace

const int16_t* forward_dct_row_pair_constants() {
    return &forward_row_pairs().pairs[0][0][0][0];
}

const int32_t* inverse_dct_pair_constants() {
    return &inverse_pairs().pairs[0][0][0];
}

void forward_dct_sse2(int16_t* block) {
    __m128i x[8];
    simd::load_block(block, x);

    // Column stage: all eight columns at once, saturating adds, wrapping shifts, upper-half
    // products; the "| 1" nudges reproduce the rounding of the original code.
    const __m128i one = _mm_set1_epi16(1);
    const __m128i tan1 = _mm_set1_epi16(kFdctTan1);
    const __m128i tan2 = _mm_set1_epi16(kFdctTan2);
    const __m128i tan3m1 = _mm_set1_epi16(kFdctTan3MinusOne);
    const __m128i cos4 = _mm_set1_epi16(kFdctCos4);

    const __m128i t07 = _mm_adds_epi16(x[0], x[7]);
    const __m128i t16 = _mm_adds_epi16(x[1], x[6]);
    const __m128i t25 = _mm_adds_epi16(x[2], x[5]);
    const __m128i t34 = _mm_adds_epi16(x[3], x[4]);
    const __m128i d07 = _mm_subs_epi16(x[0], x[7]);
    const __m128i d16 = _mm_subs_epi16(x[1], x[6]);
    const __m128i d25 = _mm_subs_epi16(x[2], x[5]);
    const __m128i d34 = _mm_subs_epi16(x[3], x[4]);

    const __m128i f = _mm_adds_epi16(_mm_slli_epi16(t07, 3), _mm_slli_epi16(t34, 3));
    const __m128i e = _mm_subs_epi16(_mm_slli_epi16(t07, 3), _mm_slli_epi16(t34, 3));
    const __m128i c = _mm_adds_epi16(_mm_slli_epi16(t16, 3), _mm_slli_epi16(t25, 3));
    const __m128i b = _mm_subs_epi16(_mm_slli_epi16(t16, 3), _mm_slli_epi16(t25, 3));

    __m128i y[8];
    y[0] = _mm_adds_epi16(f, c);
    y[4] = _mm_subs_epi16(f, c);
    y[2] = _mm_or_si128(_mm_adds_epi16(e, _mm_mulhi_epi16(b, tan2)), one);
    y[6] = _mm_or_si128(_mm_subs_epi16(_mm_mulhi_epi16(e, tan2), b), one);

    const __m128i hh = _mm_adds_epi16(_mm_slli_epi16(d16, 4), _mm_slli_epi16(d25, 4));
    const __m128i ii = _mm_subs_epi16(_mm_slli_epi16(d16, 4), _mm_slli_epi16(d25, 4));
    const __m128i j = _mm_or_si128(_mm_mulhi_epi16(hh, cos4), one);
    const __m128i g = _mm_mulhi_epi16(ii, cos4);
    const __m128i l = _mm_adds_epi16(_mm_slli_epi16(d34, 3), g);
    const __m128i n = _mm_subs_epi16(_mm_slli_epi16(d34, 3), g);
    const __m128i r = _mm_adds_epi16(_mm_slli_epi16(d07, 3), j);
    const __m128i q = _mm_subs_epi16(_mm_slli_epi16(d07, 3), j);

    y[1] = _mm_or_si128(_mm_adds_epi16(r, _mm_mulhi_epi16(l, tan1)), one);
    y[7] = _mm_subs_epi16(_mm_mulhi_epi16(r, tan1), l);
    y[3] = _mm_subs_epi16(q, _mm_adds_epi16(n, _mm_mulhi_epi16(n, tan3m1)));
    y[5] = _mm_adds_epi16(_mm_adds_epi16(q, _mm_mulhi_epi16(q, tan3m1)), n);

    // Row stage with the per-row AP-922 table: (sum + 2^19) >> 16, saturate, >> 4.
    simd::transpose8x8_epi16(y);
    __m128i out[8];
    multiply_rows<16>(y, forward_row_pairs(), 1 << 19, out);
    for (int u = 0; u < 8; ++u) out[u] = _mm_srai_epi16(out[u], 4);
    simd::transpose8x8_epi16(out);
    simd::store_block(block, out);
}

void inverse_dct_sse2(int16_t* block) {
    __m128i x[8];
    simd::load_block(block, x);
    // First pass over the rows: (sum + 2048) >> 12; its outputs (one vector per output index,
    // lanes = rows) are the rows of the transposed scratch block.
    simd::transpose8x8_epi16(x);
    __m128i scratch[8];
    inverse_pass<12>(x, 2048, scratch);
    // Second pass over the scratch rows: (sum + 2^18) >> 19, stored transposed back.
    simd::transpose8x8_epi16(scratch);
    __m128i out[8];
    inverse_pass<19>(scratch, 1 << 18, out);
    simd::store_block(block, out);
}

}  // namespace zentrova
