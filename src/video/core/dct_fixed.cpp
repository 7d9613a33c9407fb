// The fixed-point transforms in plain C++: the arithmetic of the vector kernels, operation
// for operation (16-bit saturating column stage, 32-bit row products of the AP-922 table).

#include <cstdint>

#include "video/core/dct.h"
#include "video/core/fixed_point_ops.h"

namespace zentrova {

using namespace fixed_point;

// The column stage reads column col with stride 8 and writes its eight outputs back into the same
// column of y, so the row stage afterwards reads y's rows contiguously. Every add, sub and shift
// here is a saturating 16-bit step, so large inputs clamp rather than wrap.
void forward_dct_fixed(int16_t* block) {
    int16_t y[64];
    for (int col = 0; col < 8; ++col) {
        int16_t x[8];
        for (int i = 0; i < 8; ++i) x[i] = block[8 * i + col];
        const int16_t t07 = add(x[0], x[7]), t16 = add(x[1], x[6]), t25 = add(x[2], x[5]),
                      t34 = add(x[3], x[4]);
        const int16_t d07 = sub(x[0], x[7]), d16 = sub(x[1], x[6]), d25 = sub(x[2], x[5]),
                      d34 = sub(x[3], x[4]);
        // The even sums are shifted left by 3 and the odd differences below by 4 before any
        // product, so the upper-half products by the tangent and cosine multipliers keep
        // fractional bits that a plain 16-bit value would lose.
        const int16_t f = add(shl(t07, 3), shl(t34, 3)), e = sub(shl(t07, 3), shl(t34, 3));
        const int16_t c = add(shl(t16, 3), shl(t25, 3)), b = sub(shl(t16, 3), shl(t25, 3));
        int16_t out[8];
        out[0] = add(f, c);
        out[4] = sub(f, c);
        out[2] = or1(add(e, high_product(b, kFdctTan2)));
        out[6] = or1(sub(high_product(e, kFdctTan2), b));
        const int16_t h = add(shl(d16, 4), shl(d25, 4)), i = sub(shl(d16, 4), shl(d25, 4));
        const int16_t j = or1(high_product(h, kFdctCos4)), g = high_product(i, kFdctCos4);
        const int16_t l = add(shl(d34, 3), g), n = sub(shl(d34, 3), g);
        const int16_t r = add(shl(d07, 3), j), q = sub(shl(d07, 3), j);
        out[1] = or1(add(r, high_product(l, kFdctTan1)));
        out[7] = sub(high_product(r, kFdctTan1), l);
        out[3] = sub(q, add(n, high_product(n, kFdctTan3MinusOne)));
        out[5] = add(add(q, high_product(q, kFdctTan3MinusOne)), n);
        for (int k = 0; k < 8; ++k) y[8 * k + col] = out[k];
    }
    // Row r of y is multiplied by table row r, whose scale undoes the column stage's scaling of
    // that row. For a block of all 1s, row 0 of y holds 64 in every place and entries [0][0][n]
    // are 16384, so block[0] = ((8 * 64 * 16384 + 2^19) >> 16) >> 4 = 136 >> 4 = 8, the
    // orthonormal DC of 64 ones.
    const Ap922Table& w = ap922_row_table();
    for (int r = 0; r < 8; ++r) {
        for (int u = 0; u < 8; ++u) {
            const int32_t s = wrapped_dot(y + 8 * r, w[r][u].data(), 1, 1 << 19);
            block[8 * r + u] = static_cast<int16_t>(saturate(s >> 16) >> 4);
        }
    }
}

void inverse_dct_fixed(int16_t* block) {
    // Only the s = 1 row of the table: the matrix W_0 applied to rows, then to columns.
    static const auto w0 = [] {
        // Built on the first call only. Column n of m is read with stride 8 starting at element n,
        // so each dot product pairs a row of input with one basis function.
        const Ap922Table& w = ap922_row_table();
        std::array<int16_t, 64> m{};  // m[8 * u + n]
        for (int u = 0; u < 8; ++u)
            for (int n = 0; n < 8; ++n) m[8 * u + n] = w[0][u][n];
        return m;
    }();
    // The first pass stores row r's results in column r of scratch, and the second stores column
    // k's results in column k of block. The two transposes put the output back in raster order,
    // and block is not written until every row has been read.
    int16_t scratch[64];
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n)
            scratch[8 * n + r] = saturate(wrapped_dot(block + 8 * r, w0.data() + n, 8, 2048) >> 12);
    for (int k = 0; k < 8; ++k)
        for (int m = 0; m < 8; ++m)
            block[8 * m + k] =
                saturate(wrapped_dot(scratch + 8 * k, w0.data() + m, 8, 1 << 18) >> 19);
}

}  // namespace zentrova
