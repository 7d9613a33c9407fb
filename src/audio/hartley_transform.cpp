#include "audio/hartley_transform.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace zentrova::audio {

HartleyTransform::HartleyTransform(int size)
    : size_(size),
      bit_reversed_(static_cast<std::size_t>(size)),
      cos_(static_cast<std::size_t>(size / 2)),
      sin_(static_cast<std::size_t>(size / 2)) {
    int bits = 0;
    while ((1 << bits) < size) ++bits;
    for (int i = 0; i < size; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        bit_reversed_[static_cast<std::size_t>(i)] = r;
    }
    for (int k = 0; k < size / 2; ++k) {
        const double a = 2.0 * std::numbers::pi * k / size;
        cos_[static_cast<std::size_t>(k)] = std::cos(a);
        sin_[static_cast<std::size_t>(k)] = std::sin(a);
    }
}

// One radix-2 level on a block of 2*half values whose halves hold the transforms E and O
// of the even and odd samples: H[k] = E[k] + O[k] cos(pi k/half) + O[half-k] sin(pi k/half)
// and H[k+half] = E[k] - (the same O term). Lines k and half-k are done together because
// each needs the other's O value.
void HartleyTransform::level(double* block, int half) const {
    double* e = block;
    double* o = block + half;
    const int stride = size_ / (2 * half);
    double t = o[0];
    o[0] = e[0] - t;
    e[0] += t;
    const int q = half / 2;
    t = o[q];
    o[q] = e[q] - t;
    e[q] += t;
    for (int k = 1; k < q; ++k) {
        const double c = cos_[static_cast<std::size_t>(k * stride)];
        const double s = sin_[static_cast<std::size_t>(k * stride)];
        const double ok = o[k];
        const double om = o[half - k];
        const double t1 = ok * c + om * s;
        const double t2 = om * -c + ok * s;
        const double ek = e[k];
        const double em = e[half - k];
        e[k] = ek + t1;
        o[k] = ek - t1;
        e[half - k] = em + t2;
        o[half - k] = em - t2;
    }
}

void HartleyTransform::transform(double* x) const {
    for (int i = 0; i < size_; ++i) {
        const int r = bit_reversed_[static_cast<std::size_t>(i)];
        if (r > i) std::swap(x[i], x[r]);
    }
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
    // Then two levels per pass, block by block, while the block is still in cache.
    int half = 4;
    for (; 4 * half <= size_; half *= 4) {
        for (int b = 0; b < size_; b += 4 * half) {
            level(x + b, half);
            level(x + b + 2 * half, half);
            level(x + b, 2 * half);
        }
    }
    if (half < size_) {  // an odd number of levels leaves one radix-2 level
        for (int b = 0; b < size_; b += 2 * half) level(x + b, half);
    }
}

}  // namespace zentrova::audio
