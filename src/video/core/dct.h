#pragma once

// Forward and inverse 8x8 DCT in both arithmetics (reference and fixed), and the constant
// tables they are built from. Blocks are 64 signed 16-bit values in raster order, transformed in
// place. The tables are built on first use and never change, so no initialisation call is needed.

#include <array>
#include <cstdint>

namespace zentrova {

using DctMatrix = std::array<std::array<double, 8>, 8>;

// c[u][x] = s(u) * cos((x + 0.5) * u * pi / 8), s(0) = sqrt(1/8), s(u) = 1/2: the
// orthonormal DCT-II basis the reference forward transform uses.
const DctMatrix& forward_dct_cosines();

// Orthonormal 2-D DCT-II in double precision, each coefficient rounded with
// floor(S + 0.499999), so exact halves go towards minus infinity (2.5 -> 2, -2.5 -> -3).
void forward_dct_reference(int16_t* block);

// Staged integer inverse transform (row pass, column pass with rounding); every output is
// clipped to -256..255.
void inverse_dct_reference(int16_t* block);

// The fixed-point forward transform: a 16-bit saturating column stage with the multipliers
// below, then the AP-922 row table with 32-bit products, (sum + 2^19) >> 16 saturated to 16
// bits and shifted right by 4. Within +-1 of the reference for inputs in -255..255.
void forward_dct_fixed(int16_t* block);

// The fixed-point inverse transform: the W_0 matrix on rows ((sum + 2048) >> 12, saturated)
// and then on columns ((sum + 2^18) >> 19, saturated); the output is not clipped.
void inverse_dct_fixed(int16_t* block);

// AP-922 fixed-point row table of the fast forward transform: ap922_row_table()[r][u][n] =
// round(2^14 * sqrt(2) * C(u) * cos((2n + 1) * u * pi / 16) * s_r), C(0) = 1/sqrt(2),
// C(u) = 1 otherwise, with the row scales s_r that undo the column stage's scaling of
// row r. Row 0 (s = 1) is also the coefficient set of the fast inverse transform.
using Ap922Table = std::array<std::array<std::array<int16_t, 8>, 8>, 8>;
const Ap922Table& ap922_row_table();

// Column multipliers of the fast forward transform (upper-half products, i.e. (a * k) >> 16).
inline constexpr int16_t kFdctTan1 = 13036;           // tan(pi/16) * 2^16
inline constexpr int16_t kFdctTan2 = 27146;           // tan(2pi/16) * 2^16
inline constexpr int16_t kFdctTan3MinusOne = -21746;  // (tan(3pi/16) - 1) * 2^16
inline constexpr int16_t kFdctCos4 = 23170;           // cos(pi/4) * 2^15

}  // namespace zentrova
