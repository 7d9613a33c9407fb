/*
 * Halves a chroma plane horizontally or vertically with fixed-point filters: the phase-shifted one
 * has 12 taps and the co-sited one 7 non-zero taps. Reads beyond a row or column repeat its first
 * or last sample. Edge outputs read through a clamped accessor and inner outputs read memory
 * directly. When use_avx2 accepts the CPU level on x86-64, vector row functions cover the inner
 * part and return where the scalar loop resumes. An odd width or height drops its last column or
 * row.
 */
#include "video/chroma_subsampling.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include "video/x86/picture_input_avx2.h"
#endif

namespace zentrova {

namespace {

bool use_avx2(CpuLevel level) {
#if defined(__x86_64__)
    return level_at_most(CpuLevel::avx2, level);
#else
    (void)level;
    return false;
#endif
}

inline uint8_t clip(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The phase-shifted filter around positions j and j + 1 of a line read by `at`.
template <class At>
inline uint8_t phase_shifted(At at, int j) {
    // The weights sum to 512, so + 256 then >> 9 rounds to nearest and a flat line of value v
    // comes out as v. The output lies halfway between inputs j and j + 1.
    return clip((228 * (at(j) + at(j + 1)) + 70 * (at(j - 1) + at(j + 2)) -
                 37 * (at(j - 2) + at(j + 3)) - 21 * (at(j - 3) + at(j + 4)) +
                 11 * (at(j - 4) + at(j + 5)) + 5 * (at(j - 5) + at(j + 6)) + 256) >>
                9);
}

template <class At>
inline uint8_t co_sited(At at, int j) {
    // Centred on input j itself, with taps only at odd offsets around it, so output k lies on
    // input 2k.
    return clip((22 * (at(j - 5) + at(j + 5)) - 52 * (at(j - 3) + at(j + 3)) +
                 159 * (at(j - 1) + at(j + 1)) + 256 * at(j) + 256) >>
                9);
}

}  // namespace

HorizontalFilter choose_horizontal_filter(bool mpeg1_syntax, Arithmetic arithmetic,
                                          int coded_width) {
    // Co-sited only for MPEG-2 syntax with reference arithmetic or a coded width of 16; every
    // other case is phase-shifted.
    if (!mpeg1_syntax && (arithmetic == Arithmetic::reference || coded_width == 16))
        return HorizontalFilter::co_sited;
    return HorizontalFilter::phase_shifted;
}

#if defined(__x86_64__)
namespace {

// The phase-shifted filter with AVX2 over whole rows: each row is copied with its first and
// last samples repeated five and six times, which is what the clamped taps read, so every
// output is an inner one.
void subsample_horizontal_phase_shifted_avx2(const uint8_t* source, uint8_t* destination, int w,
                                             int h) {
    const int half = w / 2;
    // Five bytes of room before the row and six after, for taps 2k - 5 to 2k + 6; no output reads
    // past index w + 4.
    std::vector<uint8_t> padded(static_cast<size_t>(w) + 11);
    uint8_t* row = padded.data() + 5;
    for (int y = 0; y < h; ++y) {
        const uint8_t* x = source + static_cast<long>(y) * w;
        uint8_t* out = destination + static_cast<long>(y) * half;
        std::memset(padded.data(), x[0], 5);
        std::memcpy(row, x, static_cast<size_t>(w));
        std::memset(row + w, x[w - 1], 6);
        subsample_row_phase_shifted_avx2(row, out, 0, half);
    }
}

}  // namespace
#endif

void subsample_horizontal(const uint8_t* source, uint8_t* destination, int w, int h,
                          HorizontalFilter filter, CpuLevel level) {
    const int half = w / 2;
    [[maybe_unused]] const bool avx2 = use_avx2(level);
#if defined(__x86_64__)
    // Rows with 16 or more outputs take the padded copy. Narrower rows fall through to the path
    // below, where AVX2 can still do part of the inner outputs.
    if (avx2 && filter == HorizontalFilter::phase_shifted && half >= 16) {
        subsample_horizontal_phase_shifted_avx2(source, destination, w, h);
        return;
    }
#endif
    // Outputs whose taps all lie inside the row: j - 5 >= 0 and j + 6 <= w - 1.
    const int inner_first = 3;
    // One past the largest k with 2k + 6 <= w - 1: w = 720 gives 357, so outputs 357 to 359 are
    // edge outputs. The max keeps it at 3 or more on narrow rows.
    const int inner_end = std::max(inner_first, (w - 7) / 2 + 1);
    for (int y = 0; y < h; ++y) {
        const uint8_t* x = source + static_cast<long>(y) * w;
        uint8_t* out = destination + static_cast<long>(y) * half;
        auto clamped = [x, w](int i) { return static_cast<int>(x[std::clamp(i, 0, w - 1)]); };
        auto edge = [&](int k) {
            out[k] = filter == HorizontalFilter::phase_shifted ? phase_shifted(clamped, 2 * k)
                                                               : co_sited(clamped, 2 * k);
        };
        // The min with half covers rows with fewer than three outputs, which are then all edge
        // outputs.
        for (int k = 0; k < std::min(inner_first, half); ++k) edge(k);
        if (filter == HorizontalFilter::phase_shifted) {
            int k = inner_first;
#if defined(__x86_64__)
            // Returns the output index from which the scalar loop goes on.
            if (avx2) k = subsample_row_phase_shifted_avx2(x, out, k, std::min(inner_end, half));
#endif
            for (; k < std::min(inner_end, half); ++k) {
                const uint8_t* p = x + 2 * k;
                const int v = 228 * (p[0] + p[1]) + 70 * (p[-1] + p[2]) - 37 * (p[-2] + p[3]) -
                              21 * (p[-3] + p[4]) + 11 * (p[-4] + p[5]) + 5 * (p[-5] + p[6]) + 256;
                out[k] = clip(v >> 9);
            }
        } else {
            for (int k = inner_first; k < std::min(inner_end, half); ++k) {
                const uint8_t* p = x + 2 * k;
                const int v = 22 * (p[-5] + p[5]) - 52 * (p[-3] + p[3]) + 159 * (p[-1] + p[1]) +
                              256 * p[0] + 256;
                out[k] = clip(v >> 9);
            }
        }
        for (int k = std::max(inner_end, inner_first); k < half; ++k) edge(k);
    }
}

void subsample_vertical(const uint8_t* source, uint8_t* destination, int w, int h, CpuLevel level) {
    const int half = h / 2;
    [[maybe_unused]] const bool avx2 = use_avx2(level);
    for (int k = 0; k < half; ++k) {
        const int j = 2 * k;
        const uint8_t* r[12];
        for (int t = 0; t < 12; ++t)
            r[t] = source + static_cast<long>(std::clamp(j - 5 + t, 0, h - 1)) * w;
        // The destination keeps width w and has one row per pair of source rows.
        uint8_t* out = destination + static_cast<long>(k) * w;
        // Taps j-5 .. j+6 are rows r[0] .. r[11]; row j is r[5].
        int x = 0;
#if defined(__x86_64__)
        if (avx2) x = subsample_vertical_row_avx2(r, out, w);
#endif
        for (; x < w; ++x) {
            // The same weights as the horizontal phase-shifted filter, so output row k lies
            // between source rows 2k and 2k + 1.
            const int v = 228 * (r[5][x] + r[6][x]) + 70 * (r[4][x] + r[7][x]) -
                          37 * (r[3][x] + r[8][x]) - 21 * (r[2][x] + r[9][x]) +
                          11 * (r[1][x] + r[10][x]) + 5 * (r[0][x] + r[11][x]) + 256;
            out[x] = clip(v >> 9);
        }
    }
}

}  // namespace zentrova
