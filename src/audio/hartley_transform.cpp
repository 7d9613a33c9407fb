#include "audio/hartley_transform.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace zentrova::audio {

HartleyTransform::HartleyTransform(int size)
    : size_(size),
      bit_reversed_(static_cast<std::size_t>(size)),
      cos_(static_cast<std::size_t>(size)),
      sin_(static_cast<std::size_t>(size)) {
    int bits = 0;
    while ((1 << bits) < size) ++bits;
    for (int i = 0; i < size; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        bit_reversed_[static_cast<std::size_t>(i)] = r;
    }
    // pi k / half = 2 pi (k * stride) / size with stride = size / (2 half): the values of a
    // table of cos(2 pi k / size) read at every stride-th entry.
    for (int half = 4; half < size; half *= 2) {
        const int stride = size / (2 * half);
        for (int k = 0; k < half / 2; ++k) {
            const double a = 2.0 * std::numbers::pi * (k * stride) / size;
            cos_[static_cast<std::size_t>(half / 2 - 2 + k)] = std::cos(a);
            sin_[static_cast<std::size_t>(half / 2 - 2 + k)] = std::sin(a);
        }
    }
}

const double* HartleyTransform::cos_of(int half) const {
    return cos_.data() + (half / 2 - 2);
}

const double* HartleyTransform::sin_of(int half) const {
    return sin_.data() + (half / 2 - 2);
}

void HartleyTransform::transform(double* x, const AudioKernels& kernels) const {
    for (int i = 0; i < size_; ++i) {
        const int r = bit_reversed_[static_cast<std::size_t>(i)];
        if (r > i) std::swap(x[i], x[r]);
    }
    transform_reordered(x, kernels);
}

void HartleyTransform::transform_reordered(double* x, const AudioKernels& kernels) const {
    // First pass: levels 1 and 2 together are a 4-point transform of each quartet.
    for (int i = 0; i < size_; i += 4) {
        const double s1 = x[i] + x[i + 1];
        const double d1 = x[i] - x[i + 1];
        const double s2 = x[i + 2] + x[i + 3];
        const double d2 = x[i + 2] - x[i + 3];
        x[i] = s1 + s2;
        x[i + 2] = s1 - s2;
        x[i + 1] = d1 + d2;
        x[i + 3] = d1 - d2;
    }
    // Then the radix-2 levels, each over the whole block: every value sees the same steps in
    // the same order as block by block.
    const auto level = kernels.hartley_level;
    int half = 4;
    for (; 4 * half <= size_; half *= 4) {
        level(x, size_, half, cos_of(half), sin_of(half));
        level(x, size_, 2 * half, cos_of(2 * half), sin_of(2 * half));
    }
    if (half < size_) level(x, size_, half, cos_of(half), sin_of(half));  // an odd count
}

}  // namespace zentrova::audio
