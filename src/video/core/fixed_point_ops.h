#pragma once

// The 16-bit operations of the fixed-point arithmetic, one lane at a time: saturating adds,
// wrapping shifts, upper halves of products and 32-bit wrapping dot products. The fixed
// kernels are written with these, and their vector twins perform the same operations on
// eight or sixteen lanes at once.

#include <algorithm>
#include <cstdint>

namespace zentrova::fixed_point {

inline int16_t saturate(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
inline int16_t add(int16_t a, int16_t b) {
    return saturate(a + b);
}
inline int16_t sub(int16_t a, int16_t b) {
    return saturate(a - b);
}
inline int16_t shl(int16_t a, int n) {
    return static_cast<int16_t>(static_cast<uint16_t>(a) << n);
}
// The upper 16 bits of the signed 32-bit product.
inline int16_t high_product(int16_t a, int16_t k) {
    return static_cast<int16_t>((a * k) >> 16);
}
inline int16_t or1(int16_t a) {
    return static_cast<int16_t>(a | 1);
}
// Bits shift..shift+15 of the signed product.
inline int16_t product_bits(int16_t a, int16_t b, int shift) {
    return static_cast<int16_t>((static_cast<int32_t>(a) * b) >> shift);
}
// 32-bit wrapping sum of eight 16x16-bit products plus a rounding term; w is read with the
// given stride.
inline int32_t wrapped_dot(const int16_t* x, const int16_t* w, int stride, int32_t rounding) {
    uint32_t sum = static_cast<uint32_t>(rounding);
    for (int i = 0; i < 8; ++i) sum += static_cast<uint32_t>(int32_t{x[i]} * w[i * stride]);
    return static_cast<int32_t>(sum);
}

}  // namespace zentrova::fixed_point
