#pragma once

// Many channels to two: front left and right at full level, centre and the surrounds at
// -3 dB into their side (centre into both), low-frequency effects left out, and the sum
// scaled so a full-scale signal on every channel cannot clip.

#include <cstdint>
#include <vector>

namespace zentrova::decode {

class Downmix {
  public:
    // `mask` holds the WAVE speaker bits (front left = bit 0 ...) of the channels in order;
    // 0 takes the usual layout for the count.
    Downmix(int channels, uint32_t mask);
    // One sample frame of `channels` values (full scale 1.0) to left and right.
    void mix(const float* frame, float& left, float& right) const;

  private:
    std::vector<float> left_gain_, right_gain_;
};

}  // namespace zentrova::decode
