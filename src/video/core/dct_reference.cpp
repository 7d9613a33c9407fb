/*
 * Double-precision forward DCT, a staged integer inverse DCT, and the builders of the cosine and
 * AP-922 tables. Each table is computed once, on its first request, and is then returned by
 * reference. The forward transform multiplies each row by the cosine matrix, then each column of
 * that result, and rounds only once at the end. The inverse runs a one-dimensional integer pass
 * over every row and then over every column. The row pass leaves three extra bits of scale, which
 * the column pass removes before clipping.
 */
#include <algorithm>
#include <cmath>

#include "video/core/dct.h"

namespace zentrova {

const DctMatrix& forward_dct_cosines() {
    static const DctMatrix table = [] {
        DctMatrix c{};
        for (int u = 0; u < 8; ++u) {
            const double scale = u == 0 ? std::sqrt(0.125) : 0.5;
            for (int x = 0; x < 8; ++x) {
                // 0.39269908169872414 is the double closest to pi / 8.
                c[u][x] = scale * std::cos((x + 0.5) * u * 0.39269908169872414);
            }
        }
        return c;
    }();
    return table;
}

// All reads of block happen in the first pass into rows, so the second pass can overwrite block in
// place. It takes column u of the row results against basis v and stores the value at raster place
// (v, u).
void forward_dct_reference(int16_t* block) {
    const DctMatrix& c = forward_dct_cosines();
    double rows[8][8];
    for (int r = 0; r < 8; ++r) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0.0;
            for (int x = 0; x < 8; ++x) sum += block[8 * r + x] * c[u][x];
            rows[r][u] = sum;
        }
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            double sum = 0.0;
            for (int k = 0; k < 8; ++k) sum += c[v][k] * rows[k][u];
            block[8 * v + u] = static_cast<int16_t>(static_cast<int>(std::floor(sum + 0.499999)));
        }
    }
}

namespace {

constexpr int W1 = 2841;  // 2048 * sqrt(2) * cos(1 * pi / 16)
constexpr int W2 = 2676;  // 2048 * sqrt(2) * cos(2 * pi / 16)
constexpr int W3 = 2408;  // 2048 * sqrt(2) * cos(3 * pi / 16)
constexpr int W5 = 1609;  // 2048 * sqrt(2) * cos(5 * pi / 16)
constexpr int W6 = 1108;  // 2048 * sqrt(2) * cos(6 * pi / 16)
constexpr int W7 = 565;   // 2048 * sqrt(2) * cos(7 * pi / 16)

// The clip of the column pass. Large (hostile or corrupt) coefficients can drive the
// column sums far beyond -512..511; saturating keeps them at the table's end values
// instead of reading outside a table.
int16_t clip_sample(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -256, 255));
}

// The stages are formed in 64 bits: for every coefficient block the encoder produces this
// equals 32-bit arithmetic, and hostile blocks cannot overflow.
using Wide = int64_t;

// Output carries eight times the scale of the one-dimensional transform: a row whose only non-zero
// level is d becomes eight samples of 8d.
void inverse_row(int16_t* b) {
    Wide x1 = Wide{b[4]} * 2048;
    Wide x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
    // The shortcut gives exactly what the stages would. With every AC term zero, each output
    // reduces to (b[0] * 2048 + 128) >> 8, and since 128 < 256 that is 8 * b[0].
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        const int16_t dc = static_cast<int16_t>(b[0] * 8);
        for (int i = 0; i < 8; ++i) b[i] = dc;
        return;
    }
    Wide x0 = (Wide{b[0]} * 2048) + 128;  // rounding for the final >> 8

    // Stage 1.
    Wide x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    // Stage 2.
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    // Stage 3.
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    // Stage 4.
    b[0] = static_cast<int16_t>((x7 + x1) >> 8);
    b[1] = static_cast<int16_t>((x3 + x2) >> 8);
    b[2] = static_cast<int16_t>((x0 + x4) >> 8);
    b[3] = static_cast<int16_t>((x8 + x6) >> 8);
    b[4] = static_cast<int16_t>((x8 - x6) >> 8);
    b[5] = static_cast<int16_t>((x0 - x4) >> 8);
    b[6] = static_cast<int16_t>((x3 - x2) >> 8);
    b[7] = static_cast<int16_t>((x7 - x1) >> 8);
}

// The column pass multiplies by 256 instead of 2048 and shifts each stage product right by 3 with
// +4 rounding. Together with the final >> 14, this removes both its own fixed-point scale and the
// factor 8 left by the row pass.
void inverse_column(int16_t* b) {
    Wide x1 = Wide{b[8 * 4]} * 256;
    Wide x2 = b[8 * 6], x3 = b[8 * 2], x4 = b[8 * 1], x5 = b[8 * 7], x6 = b[8 * 5], x7 = b[8 * 3];
    // Here too the shortcut matches the stages: (b[0] * 256 + 8192) >> 14 equals (b[0] + 32) >> 6.
    // A lone DC of 80 becomes 640 across row 0, then (640 + 32) >> 6 = 10 in all 64 samples, the
    // orthonormal value 80 / 8.
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        const int16_t v = clip_sample((b[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i) b[8 * i] = v;
        return;
    }
    Wide x0 = (Wide{b[0]} * 256) + 8192;  // rounding for the final >> 14

    // Stage 1.
    Wide x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    // Stage 2.
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    // Stage 3.
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    // Stage 4.
    b[8 * 0] = clip_sample((x7 + x1) >> 14);
    b[8 * 1] = clip_sample((x3 + x2) >> 14);
    b[8 * 2] = clip_sample((x0 + x4) >> 14);
    b[8 * 3] = clip_sample((x8 + x6) >> 14);
    b[8 * 4] = clip_sample((x8 - x6) >> 14);
    b[8 * 5] = clip_sample((x0 - x4) >> 14);
    b[8 * 6] = clip_sample((x3 - x2) >> 14);
    b[8 * 7] = clip_sample((x7 - x1) >> 14);
}

}  // namespace

// Rows must come first, because the column pass's shifts assume the row pass's factor of 8 on its
// inputs.
void inverse_dct_reference(int16_t* block) {
    for (int r = 0; r < 8; ++r) inverse_row(block + 8 * r);
    for (int c = 0; c < 8; ++c) inverse_column(block + c);
}

// The row scales are symmetric (r and 8 - r share one), and rows 0 and 4 are unscaled. Entries are
// rounded with lround, halves away from zero. For example, t[0][0][n] = round(16384 * sqrt(2) /
// sqrt(2)) = 16384.
const Ap922Table& ap922_row_table() {
    static const Ap922Table table = [] {
        const double pi = std::acos(-1.0);
        const double root2 = std::sqrt(2.0);
        auto scaled_cos = [&](int k) { return root2 * std::cos(k * pi / 16.0); };
        const double row_scale[8] = {1.0, scaled_cos(1), scaled_cos(2), scaled_cos(3),
                                     1.0, scaled_cos(3), scaled_cos(2), scaled_cos(1)};
        Ap922Table t{};
        for (int r = 0; r < 8; ++r) {
            for (int u = 0; u < 8; ++u) {
                const double cu = u == 0 ? 1.0 / root2 : 1.0;
                for (int n = 0; n < 8; ++n) {
                    const double w =
                        16384.0 * root2 * cu * std::cos((2 * n + 1) * u * pi / 16.0) * row_scale[r];
                    t[r][u][n] = static_cast<int16_t>(std::lround(w));
                }
            }
        }
        return t;
    }();
    return table;
}

}  // namespace zentrova
