#pragma once

#include <vector>

#include "audio/audio_kernels.h"

namespace zentrova::audio {

// In-place discrete Hartley transform of a real block whose length is a power of two
// (at least 4): H[k] = sum over n of x[n] * (cos(2 pi n k / N) + sin(2 pi n k / N)).
// Bit-reversal permutation, then passes that each do two radix-2 levels (radix 4).
class HartleyTransform {
  public:
    explicit HartleyTransform(int size);
    int size() const { return size_; }
    void transform(double* x, const AudioKernels& kernels = selected_audio_kernels()) const;
    // The same for input already placed in bit-reversed order: x[bit_reversed(n)] holds
    // sample n.
    void transform_reordered(double* x,
                             const AudioKernels& kernels = selected_audio_kernels()) const;
    int bit_reversed(int n) const { return bit_reversed_[static_cast<std::size_t>(n)]; }

  private:
    // The level's twiddles: cos and sin of pi k / half for k < half/2, in a row.
    const double* cos_of(int half) const;
    const double* sin_of(int half) const;

    int size_;
    std::vector<int> bit_reversed_;
    // For every level, its half/2 twiddles from offset half/2 - 2 on (the levels start at
    // half = 4, and the counts 2, 4, 8, ... add up to the next offset).
    std::vector<double> cos_;
    std::vector<double> sin_;
};

}  // namespace zentrova::audio
