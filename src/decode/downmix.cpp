/*
 * Builds a left and a right gain for each input channel once, then mixes any number of frames to
 * stereo as two dot products over those gains. The constructor walks the mask from bit 0 upward
 * and gives the c-th set bit to input channel c, so channels follow WAVE bit order. A mask with
 * too few bits is swapped for the usual layout of the count. All gains are then scaled together so
 * the larger of the left and right sums is at most 1, and mix only reads the tables.
 */
#include "decode/downmix.h"

#include <algorithm>
#include <bit>

namespace zentrova::decode {

namespace {

// 1/√2 halves a speaker's power, so a channel spread over both sides keeps its loudness.
constexpr float kMinus3dB = 0.70710678f;

enum Speaker : uint32_t {
    front_left = 1u << 0,
    front_right = 1u << 1,
    front_centre = 1u << 2,
    low_frequency = 1u << 3,
    back_left = 1u << 4,
    back_right = 1u << 5,
    front_left_of_centre = 1u << 6,
    front_right_of_centre = 1u << 7,
    back_centre = 1u << 8,
    side_left = 1u << 9,
    side_right = 1u << 10,
};

// For 8 or more channels the eight-speaker mask is used; channels past its eight bits keep zero
// gain.
uint32_t usual_mask(int channels) {
    switch (channels) {
        case 1:
            return front_centre;
        case 2:
            return front_left | front_right;
        case 3:
            return front_left | front_right | front_centre;
        case 4:
            return front_left | front_right | back_left | back_right;
        case 5:
            return front_left | front_right | front_centre | back_left | back_right;
        case 6:
            return front_left | front_right | front_centre | low_frequency | back_left | back_right;
        case 7:
            return front_left | front_right | front_centre | low_frequency | back_centre |
                   side_left | side_right;
        default:
            return front_left | front_right | front_centre | low_frequency | back_left |
                   back_right | side_left | side_right;
    }
}

}  // namespace

Downmix::Downmix(int channels, uint32_t mask)
    : left_gain_(static_cast<size_t>(channels), 0.0f),
      right_gain_(static_cast<size_t>(channels), 0.0f) {
    // The whole mask is replaced rather than patched; set bits beyond the channel count are never
    // reached because the loop stops at c == channels.
    if (mask == 0 || std::popcount(mask) < channels) mask = usual_mask(channels);
    float left_sum = 0, right_sum = 0;
    int c = 0;
    for (uint32_t bit = 1; bit != 0 && c < channels; bit <<= 1) {
        if ((mask & bit) == 0) continue;
        float l = 0, r = 0;
        switch (bit) {
            case front_left:
            case front_left_of_centre:
                l = 1;
                break;
            case front_right:
            case front_right_of_centre:
                r = 1;
                break;
            case front_centre:
            case back_centre:
                l = r = kMinus3dB;
                break;
            case back_left:
            case side_left:
                l = kMinus3dB;
                break;
            case back_right:
            case side_right:
                r = kMinus3dB;
                break;
            default:  // low-frequency effects and the rarer speakers
                break;
        }
        left_gain_[static_cast<size_t>(c)] = l;
        right_gain_[static_cast<size_t>(c)] = r;
        left_sum += l;
        right_sum += r;
        ++c;
    }
    // 5.1 example: left sums 1 + 0.7071 (centre) + 0.7071 (back left) = 2.414, so scale is about
    // 0.414, giving front left about 0.414 and centre about 0.293; mono sums to 0.707, under 1,
    // and stays unscaled.
    const float sum = std::max(left_sum, right_sum);
    const float scale = sum > 1 ? 1 / sum : 1;
    for (size_t i = 0; i < left_gain_.size(); ++i) {
        left_gain_[i] *= scale;
        right_gain_[i] *= scale;
    }
}

// frame must hold at least as many values as the constructor's channel count; with inputs within
// ±1 the scaling keeps both outputs within ±1.
void Downmix::mix(const float* frame, float& left, float& right) const {
    left = right = 0;
    for (size_t i = 0; i < left_gain_.size(); ++i) {
        left += frame[i] * left_gain_[i];
        right += frame[i] * right_gain_[i];
    }
}

}  // namespace zentrova::decode
