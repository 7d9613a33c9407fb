#include "video/chroma_subsampling.h"

#include <algorithm>

namespace zentrova {

namespace {

inline uint8_t clip(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The phase-shifted filter around positions j and j + 1 of a line read by `at`.
template <class At>
inline uint8_t phase_shifted(At at, int j) {
    return clip((228 * (at(j) + at(j + 1)) + 70 * (at(j - 1) + at(j + 2)) -
                 37 * (at(j - 2) + at(j + 3)) - 21 * (at(j - 3) + at(j + 4)) +
                 11 * (at(j - 4) + at(j + 5)) + 5 * (at(j - 5) + at(j + 6)) + 256) >>
                9);
}

template <class At>
inline uint8_t co_sited(At at, int j) {
    return clip((22 * (at(j - 5) + at(j + 5)) - 52 * (at(j - 3) + at(j + 3)) +
                 159 * (at(j - 1) + at(j + 1)) + 256 * at(j) + 256) >>
                9);
}

}  // namespace

HorizontalFilter choose_horizontal_filter(bool mpeg1_syntax, bool fast_kernels, int coded_width) {
    if (!mpeg1_syntax && (!fast_kernels || coded_width == 16)) return HorizontalFilter::co_sited;
    return HorizontalFilter::phase_shifted;
}

void subsample_horizontal(const uint8_t* source, uint8_t* destination, int w, int h,
                          HorizontalFilter filter) {
    const int half = w / 2;
    for (int y = 0; y < h; ++y) {
        const uint8_t* x = source + static_cast<long>(y) * w;
        uint8_t* out = destination + static_cast<long>(y) * half;
        auto clamped = [x, w](int i) { return static_cast<int>(x[std::clamp(i, 0, w - 1)]); };
        auto direct = [x](int i) { return static_cast<int>(x[i]); };
        for (int k = 0; k < half; ++k) {
            const int j = 2 * k;
            const bool inside = j - 5 >= 0 && j + 6 <= w - 1;
            if (filter == HorizontalFilter::phase_shifted) {
                out[k] = inside ? phase_shifted(direct, j) : phase_shifted(clamped, j);
            } else {
                out[k] = inside ? co_sited(direct, j) : co_sited(clamped, j);
            }
        }
    }
}

void subsample_vertical(const uint8_t* source, uint8_t* destination, int w, int h) {
    const int half = h / 2;
    for (int k = 0; k < half; ++k) {
        const int j = 2 * k;
        int rows[12];
        for (int t = 0; t < 12; ++t) rows[t] = std::clamp(j - 5 + t, 0, h - 1);
        uint8_t* out = destination + static_cast<long>(k) * w;
        for (int x = 0; x < w; ++x) {
            auto at = [&](int i) {
                return static_cast<int>(source[static_cast<long>(rows[i - (j - 5)]) * w + x]);
            };
            out[x] = phase_shifted(at, j);
        }
    }
}

}  // namespace zentrova
