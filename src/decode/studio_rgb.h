#pragma once

// BT.601 studio-range YCbCr (luma 16..235, colour difference 16..240 around 128) to 8-bit
// full-range RGB, in 16-bit fixed point with rounding. Luma is stretched by 255/219, so
// every grey level lands on its own RGB value and the encoder's RGB-to-studio conversion
// brings a grey ramp back to exactly the same luma.

#include <algorithm>
#include <cstdint>

namespace zentrova::decode {

namespace studio {
constexpr int kShift = 16;
constexpr int kLuma = 76309;    // 255 / 219
constexpr int kCrToR = 104597;  // 1.402 x 255 / 224
constexpr int kCbToG = -25675;  // -0.344136 x 255 / 224
constexpr int kCrToG = -53279;  // -0.714136 x 255 / 224
constexpr int kCbToB = 132201;  // 1.772 x 255 / 224
constexpr int kRound = 1 << (kShift - 1);
}  // namespace studio

inline uint8_t clamp_to_byte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Writes blue, green, red.
inline void studio_to_bgr(int y, int cb, int cr, uint8_t* out) {
    using namespace studio;
    const int l = (y - 16) * kLuma + kRound;
    const int u = cb - 128, v = cr - 128;
    out[0] = clamp_to_byte((l + kCbToB * u) >> kShift);
    out[1] = clamp_to_byte((l + kCbToG * u + kCrToG * v) >> kShift);
    out[2] = clamp_to_byte((l + kCrToR * v) >> kShift);
}

}  // namespace zentrova::decode
