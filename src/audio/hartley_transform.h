#pragma once

#include <vector>

namespace zentrova::audio {

// In-place discrete Hartley transform of a real block whose length is a power of two
// (at least 4): H[k] = sum over n of x[n] * (cos(2 pi n k / N) + sin(2 pi n k / N)).
// Bit-reversal permutation, then passes that each do two radix-2 levels (radix 4).
class HartleyTransform {
  public:
    explicit HartleyTransform(int size);
    int size() const { return size_; }
    void transform(double* x) const;

  private:
    void level(double* block, int half) const;

    int size_;
    std::vector<int> bit_reversed_;
    std::vector<double> cos_;  // cos(2 pi k / N), k < N/2
    std::vector<double> sin_;
};

}  // namespace zentrova::audio
