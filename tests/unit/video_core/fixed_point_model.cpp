/*
 * Models the 16-bit fixed arithmetic as plain scalar code. Helpers reproduce saturating add and
 * subtract, wrapping left shifts, upper-half and shifted products, and a 32-bit wrapping dot
 * product. forward_dct composes them into column butterflies followed by row dot products against
 * ap922_row_table. inverse_dct runs two dot-product passes against row 0 of that table. The two
 * quantisers multiply by reciprocals and by mquant-derived constants taken together with a
 * QuantiserSetup. The functions share no state.
 */
#include "fixed_point_model.h"

#include <algorithm>
#include <cmath>

#include "video/core/dct.h"

namespace zentrova::model {

namespace {

// Values outside -32768..32767 stick at the nearest end instead of wrapping.
int16_t sat(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
int16_t add(int16_t a, int16_t b) {
    return sat(a + b);
}
int16_t sub(int16_t a, int16_t b) {
    return sat(a - b);
}
// The shift goes through uint16_t, so bits above 15 are dropped rather than saturated: 4096 << 4
// becomes 0.
int16_t shl(int16_t a, int n) {
    return static_cast<int16_t>(static_cast<uint16_t>(a) << n);
}
// This keeps bits 16..31 of the signed product, with a floored shift: a = -1, k = 1 gives -1, not
// 0.
int16_t hi(int16_t a, int16_t k) {
    return static_cast<int16_t>((a * k) >> 16);
}
// Forces the lowest bit to 1, which biases an even result up by one.
int16_t or1(int16_t a) {
    return static_cast<int16_t>(a | 1);
}

// Bits shift..shift+15 of the signed product.
int16_t product_bits(int16_t a, int16_t b, int shift) {
    // With shift 15 and b = 16384 this halves a, flooring: 3 becomes 1 and -3 becomes -2.
    return static_cast<int16_t>((static_cast<int32_t>(a) * b) >> shift);
}

// 32-bit wrapping sum of 16x16-bit products plus a rounding term.
int32_t wrapped_dot(const int16_t* x, const int16_t* w, int stride, int32_t rounding) {
    // The rounding term enters first. Adding as uint32_t makes an overflowing sum wrap modulo 2^32
    // instead of being undefined.
    uint32_t sum = static_cast<uint32_t>(rounding);
    for (int i = 0; i < 8; ++i) sum += static_cast<uint32_t>(int32_t{x[i]} * w[i * stride]);
    return static_cast<int32_t>(sum);
}

}  // namespace

// The column pass forms sums and differences of mirrored samples. It scales them by 8 or 16 with
// wrapping shifts and rotates them with the tangent and cosine constants through hi. It stores
// each column's eight outputs transposed into y, so the row pass reads contiguous rows.
void forward_dct(int16_t* block) {
    int16_t y[64];
    for (int col = 0; col < 8; ++col) {
        int16_t x[8];
        for (int i = 0; i < 8; ++i) x[i] = block[8 * i + col];
        const int16_t t07 = add(x[0], x[7]), t16 = add(x[1], x[6]), t25 = add(x[2], x[5]),
                      t34 = add(x[3], x[4]);
        const int16_t d07 = sub(x[0], x[7]), d16 = sub(x[1], x[6]), d25 = sub(x[2], x[5]),
                      d34 = sub(x[3], x[4]);
        const int16_t f = add(shl(t07, 3), shl(t34, 3)), e = sub(shl(t07, 3), shl(t34, 3));
        const int16_t c = add(shl(t16, 3), shl(t25, 3)), b = sub(shl(t16, 3), shl(t25, 3));
        int16_t out[8];
        out[0] = add(f, c);
        out[4] = sub(f, c);
        out[2] = or1(add(e, hi(b, kFdctTan2)));
        out[6] = or1(sub(hi(e, kFdctTan2), b));
        const int16_t h = add(shl(d16, 4), shl(d25, 4)), i = sub(shl(d16, 4), shl(d25, 4));
        const int16_t j = or1(hi(h, kFdctCos4)), g = hi(i, kFdctCos4);
        const int16_t l = add(shl(d34, 3), g), n = sub(shl(d34, 3), g);
        const int16_t r = add(shl(d07, 3), j), q = sub(shl(d07, 3), j);
        out[1] = or1(add(r, hi(l, kFdctTan1)));
        out[7] = sub(hi(r, kFdctTan1), l);
        out[3] = sub(q, add(n, hi(n, kFdctTan3MinusOne)));
        out[5] = add(add(q, hi(q, kFdctTan3MinusOne)), n);
        for (int k = 0; k < 8; ++k) y[8 * k + col] = out[k];
    }
    const Ap922Table& w = ap922_row_table();
    for (int r = 0; r < 8; ++r) {
        for (int u = 0; u < 8; ++u) {
            const int32_t s = wrapped_dot(y + 8 * r, w[r][u].data(), 1, 1 << 19);
            // (s + 2^19) >> 16 is saturated before the final >> 4. In range this divides by 2^20,
            // rounding to nearest. A sum too large after the first shift ends as 32767 >> 4 = 2047
            // or -32768 >> 4 = -2048.
            block[8 * r + u] = static_cast<int16_t>(sat(s >> 16) >> 4);
        }
    }
}

void inverse_dct(int16_t* block) {
    const Ap922Table& w = ap922_row_table();
    // Row 0 of the table is copied into w0. wrapped_dot with stride 8 from w0 + n then walks
    // w[0][u][n] over u for a fixed output n.
    int16_t w0[64];  // w0[8 * u + n]
    for (int u = 0; u < 8; ++u)
        for (int n = 0; n < 8; ++n) w0[8 * u + n] = w[0][u][n];
    int16_t scratch[64];
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n)
            scratch[8 * n + r] = sat(wrapped_dot(block + 8 * r, w0 + n, 8, 2048) >> 12);
    for (int k = 0; k < 8; ++k)
        for (int m = 0; m < 8; ++m)
            block[8 * m + k] = sat(wrapped_dot(scratch + 8 * k, w0 + m, 8, 1 << 18) >> 19);
}

int quantise_intra(const int16_t* source, int16_t* destination, int intra_dc_precision,
                   const QuantiserSetup& setup, int mquant) {
    const int dc = source[0];
    // rnd is about 0.75 * mquant and r is 16384 / mquant rounded to nearest. For mquant 7: rnd =
    // 23 >> 2 = 5 and r = round(2340.57) = 2341.
    const int16_t rnd = static_cast<int16_t>((3 * mquant + 2) >> 2);
    const int16_t r = static_cast<int16_t>(std::floor(16384.0 / mquant + 0.5));
    for (int i = 0; i < 64; ++i) {
        const int16_t x = source[i];
        const int16_t sign = x < 0 ? -1 : 0;
        const int16_t magnitude = static_cast<int16_t>((x ^ sign) - sign);  // wraps for -32768
        const int16_t a = shl(magnitude, 5);
        int16_t p = product_bits(a, setup.intra_reciprocal[i], 14);
        p = static_cast<int16_t>(p + rnd);
        // p * r >> 15 read as unsigned: a negative 16-bit result becomes a large value, which the
        // level limit on the next line caps.
        const uint16_t q = static_cast<uint16_t>(product_bits(p, r, 15));
        const int16_t limited = static_cast<int16_t>(std::min<int>(q, setup.level_limit));
        destination[i] = static_cast<int16_t>((limited ^ sign) - sign);
    }
    destination[0] = quantise_intra_dc(dc, intra_dc_precision);
    // The intra path reports 1 whatever the levels are.
    return 1;
}

int quantise_non_intra(const int16_t* source, int16_t* destination, const QuantiserSetup& setup,
                       int mquant) {
    // Unlike the intra reciprocal, this one truncates: mquant 7 gives 2340.
    const int16_t r = static_cast<int16_t>(16384 / mquant);
    int any = 0;
    for (int i = 0; i < 64; ++i) {
        const int16_t x = source[i];
        const int16_t sign = x < 0 ? -1 : 0;
        const int16_t magnitude = static_cast<int16_t>((x ^ sign) - sign);
        const uint16_t a32 = static_cast<uint16_t>(shl(magnitude, 5));
        // (32m + 8) >> 4 in 16 unsigned bits. Magnitude 100 gives 3208 >> 4 = 200, then q = 200 *
        // 2340 >> 15 = 14.
        const int16_t a = static_cast<int16_t>(static_cast<uint16_t>(a32 + 8) >> 4);
        int16_t q = product_bits(a, r, 15);
        q = static_cast<int16_t>(std::min<int>(q, setup.level_limit));
        // The return value is 1 exactly when at least one level, after limiting, is non-zero.
        any |= q != 0;
        destination[i] = static_cast<int16_t>((q ^ sign) - sign);
    }
    return any;
}

}  // namespace zentrova::model
