#include "video/colour_conversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/cpu_dispatch.h"
#if defined(__x86_64__)
#include "video/x86/picture_input_avx2.h"
#endif

namespace zentrova {

namespace {

uint8_t clamp_byte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Pixel readers: R, G, B of pixel x of a row.
struct Rgb {
    int r, g, b;
};

inline Rgb read_pixel(const DibPicture& dib, const uint8_t* row, int x) {
    switch (dib.bit_count) {
        case 8: {
            const size_t e = static_cast<size_t>(row[x]) * 4;
            if (e + 3 > dib.palette.size()) return {0, 0, 0};
            return {dib.palette[e + 2], dib.palette[e + 1], dib.palette[e]};
        }
        case 16: {
            const int w = row[2 * x] | (row[2 * x + 1] << 8);
            return {8 * ((w >> 10) & 31) + 7, 8 * ((w >> 5) & 31) + 7, 8 * (w & 31) + 7};
        }
        case 24:
            return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
        default:
            return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    }
}

// (s + 128) >> 8 in the 16-bit lanes of the fast 16-bit path: the rounding addition
// saturates for sums just below zero, which then round to -1 instead of 0.
inline int round_16bit_lane(int s) {
    if (s >= -128 && s <= -1) return -1;
    return (s + 128) >> 8;
}

}  // namespace

YCbCr rgb_to_ycbcr_reference(int r, int g, int b) {
    const float y = static_cast<float>(77 * r + 150 * g + 29 * b) / 256.0f;
    const float cb = static_cast<float>(-44 * r - 87 * g + 131 * b) / 256.0f + 128.0f;
    const float cr = static_cast<float>(131 * r - 110 * g - 21 * b) / 256.0f + 128.0f;
    return {clamp_byte(static_cast<int>(y)), clamp_byte(static_cast<int>(cb)),
            clamp_byte(static_cast<int>(cr))};
}

YCbCr rgb_to_ycbcr_fast_24(int r, int g, int b) {
    const int y = ((29 * b + 150 * g + 128) >> 8) + ((77 * r + 128) >> 8);
    const int cb = ((131 * b - 87 * g + 128) >> 8) + ((-44 * r + 128) >> 8) + 128;
    const int cr = ((-21 * b - 110 * g + 128) >> 8) + ((131 * r + 128) >> 8) + 128;
    return {clamp_byte(y), clamp_byte(cb), clamp_byte(cr)};
}

YCbCr rgb_to_ycbcr_fast_16(int r, int g, int b) {
    const int y = (77 * r + 150 * g + 29 * b + 128) >> 8;
    const int cb = round_16bit_lane(-44 * r - 87 * g + 131 * b) + 128;
    const int cr = round_16bit_lane(131 * r - 110 * g - 21 * b) + 128;
    return {clamp_byte(y), clamp_byte(cb), clamp_byte(cr)};
}

namespace {

// 15-bit BT.601 studio-range coefficients: luma weights x 219/255, colour-difference
// weights x 224/255; each chroma row sums to 0 so that grey stays exactly at 128.
constexpr int kStudioShift = 15;
constexpr int kYr = 8414, kYg = 16519, kYb = 3208;
constexpr int kCbR = -4857, kCbG = -9535, kCbB = 14392;
constexpr int kCrR = 14392, kCrG = -12052, kCrB = -2340;
constexpr int kLumaOffset = (16 << kStudioShift) + (1 << (kStudioShift - 1));
constexpr int kChromaOffset = (128 << kStudioShift) + (1 << (kStudioShift - 1));

inline int studio_luma(int r, int g, int b) {
    return (kYr * r + kYg * g + kYb * b + kLumaOffset) >> kStudioShift;
}
inline int studio_cb(int r, int g, int b) {
    return (kCbR * r + kCbG * g + kCbB * b + kChromaOffset) >> kStudioShift;
}
inline int studio_cr(int r, int g, int b) {
    return (kCrR * r + kCrG * g + kCrB * b + kChromaOffset) >> kStudioShift;
}

}  // namespace

YCbCr rgb_to_ycbcr_studio(int r, int g, int b) {
    // The results stay inside 16..240 for any 8-bit input; no clamp needed.
    return {static_cast<uint8_t>(studio_luma(r, g, b)), static_cast<uint8_t>(studio_cb(r, g, b)),
            static_cast<uint8_t>(studio_cr(r, g, b))};
}

namespace {

struct ConvertArea {
    int top, rows, first_source_row_from_top, pad_left, crop_left, columns;
};

// Blue, green, red of a row's pixels into three separate arrays, so that the per-channel
// loops of the row converters vectorise.
template <int Bytes>
inline void split_channels(const uint8_t* p, int columns, int* r, int* g, int* b) {
    for (int x = 0; x < columns; ++x) {
        b[x] = p[Bytes * x];
        g[x] = p[Bytes * x + 1];
        r[x] = p[Bytes * x + 2];
    }
}

// Moves a row's pointers past the `done` pixels a vector path has converted, leaving the
// rest to the plain loops.
inline void skip_converted(int done, int bytes, const uint8_t*& p, uint8_t*& y, uint8_t*& cb,
                           uint8_t*& cr, int& columns) {
    p += bytes * done;
    y += done;
    cb += done;
    cr += done;
    columns -= done;
}

// The fast arithmetic of 24- and 32-bit rows, written as plain loops over separated
// channels so that the compiler vectorises them.
template <int Bytes>
void convert_row_fast_24(const uint8_t* row, int crop_left, int columns, uint8_t* y, uint8_t* cb,
                         uint8_t* cr, int* scratch, bool avx2) {
    const uint8_t* p = row + Bytes * crop_left;
#if defined(__x86_64__)
    if (avx2) {
        const int done = convert_row_fast_avx2(p, Bytes, columns, y, cb, cr);
        skip_converted(done, Bytes, p, y, cb, cr, columns);
    }
#else
    (void)avx2;
#endif
    int* r = scratch;
    int* g = scratch + columns;
    int* b = scratch + 2 * columns;
    split_channels<Bytes>(p, columns, r, g, b);
    for (int x = 0; x < columns; ++x) {
        const int v = ((29 * b[x] + 150 * g[x] + 128) >> 8) + ((77 * r[x] + 128) >> 8);
        y[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    for (int x = 0; x < columns; ++x) {
        const int v = ((131 * b[x] - 87 * g[x] + 128) >> 8) + ((-44 * r[x] + 128) >> 8) + 128;
        cb[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    for (int x = 0; x < columns; ++x) {
        const int v = ((-21 * b[x] - 110 * g[x] + 128) >> 8) + ((131 * r[x] + 128) >> 8) + 128;
        cr[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Studio range of 24- and 32-bit rows as plain loops over separated channels, which the
// compiler vectorises; the same arithmetic as rgb_to_ycbcr_studio.
template <int Bytes>
void convert_row_studio(const uint8_t* row, int crop_left, int columns, uint8_t* y, uint8_t* cb,
                        uint8_t* cr, int* scratch, bool avx2) {
    const uint8_t* p = row + Bytes * crop_left;
#if defined(__x86_64__)
    if (avx2) {
        static constexpr int kWeights[3][4] = {{kYr, kYg, kYb, kLumaOffset},
                                               {kCbR, kCbG, kCbB, kChromaOffset},
                                               {kCrR, kCrG, kCrB, kChromaOffset}};
        const int done = convert_row_studio_avx2(p, Bytes, columns, y, cb, cr, kWeights);
        skip_converted(done, Bytes, p, y, cb, cr, columns);
    }
#else
    (void)avx2;
#endif
    int* r = scratch;
    int* g = scratch + columns;
    int* b = scratch + 2 * columns;
    split_channels<Bytes>(p, columns, r, g, b);
    for (int x = 0; x < columns; ++x) y[x] = static_cast<uint8_t>(studio_luma(r[x], g[x], b[x]));
    for (int x = 0; x < columns; ++x) cb[x] = static_cast<uint8_t>(studio_cb(r[x], g[x], b[x]));
    for (int x = 0; x < columns; ++x) cr[x] = static_cast<uint8_t>(studio_cr(r[x], g[x], b[x]));
}

enum class RowPath { PerPixel, Fast24, Studio24 };

template <int Depth, class Convert, RowPath Path = RowPath::PerPixel>
void convert_rows(const DibPicture& dib, const FullResolutionPlanes& out, const ConvertArea& a,
                  Convert convert, uint8_t black, bool avx2 = false) {
    const int cw = out.coded_width;
    std::vector<int> scratch(Path != RowPath::PerPixel ? 3 * static_cast<size_t>(a.columns) : 0);
    for (int r = 0; r < a.rows; ++r) {
        // Bottom-up storage: picture row t (from the top) is stored row height - 1 - t.
        const int picture_row = a.first_source_row_from_top + r;
        const size_t stored_row = static_cast<size_t>(dib.height - 1 - picture_row);
        const size_t start = stored_row * static_cast<size_t>(dib.stride);
        const size_t out_row = static_cast<size_t>(a.top + r) * static_cast<size_t>(cw);
        uint8_t* y = out.y + out_row + a.pad_left;
        uint8_t* cb = out.cb + out_row + a.pad_left;
        uint8_t* cr = out.cr + out_row + a.pad_left;
        if (start + static_cast<size_t>(dib.stride) > dib.pixels.size()) {
            // A row the pixel data does not hold stays blank.
            const size_t n = static_cast<size_t>(a.columns);
            std::memset(y, black, n);
            std::memset(cb, 128, n);
            std::memset(cr, 128, n);
            continue;
        }
        const uint8_t* row = dib.pixels.data() + start;
        if constexpr (Path == RowPath::Fast24) {
            convert_row_fast_24<Depth / 8>(row, a.crop_left, a.columns, y, cb, cr, scratch.data(),
                                           avx2);
            continue;
        }
        if constexpr (Path == RowPath::Studio24) {
            convert_row_studio<Depth / 8>(row, a.crop_left, a.columns, y, cb, cr, scratch.data(),
                                          avx2);
            continue;
        }
        for (int x = 0; x < a.columns; ++x) {
            int r8, g8, b8;
            const int sx = a.crop_left + x;
            if constexpr (Depth == 8) {
                const size_t e = static_cast<size_t>(row[sx]) * 4;
                if (e + 3 > dib.palette.size()) {
                    r8 = g8 = b8 = 0;
                } else {
                    r8 = dib.palette[e + 2];
                    g8 = dib.palette[e + 1];
                    b8 = dib.palette[e];
                }
            } else if constexpr (Depth == 16) {
                const int w = row[2 * sx] | (row[2 * sx + 1] << 8);
                r8 = 8 * ((w >> 10) & 31) + 7;
                g8 = 8 * ((w >> 5) & 31) + 7;
                b8 = 8 * (w & 31) + 7;
            } else {
                constexpr int bytes = Depth / 8;
                r8 = row[bytes * sx + 2];
                g8 = row[bytes * sx + 1];
                b8 = row[bytes * sx];
            }
            const YCbCr v = convert(r8, g8, b8);
            y[x] = v.y;
            cb[x] = v.cb;
            cr[x] = v.cr;
        }
    }
}

}  // namespace

void convert_picture(const DibPicture& dib, const FullResolutionPlanes& out, Arithmetic arithmetic,
                     ColourRange range, CpuLevel level) {
    const bool fast = arithmetic == Arithmetic::fixed;
    const bool avx2 = level_at_most(CpuLevel::avx2, level);
    const int cw = out.coded_width;
    const int ch = out.coded_height;
    const size_t plane = static_cast<size_t>(cw) * static_cast<size_t>(ch);
    const uint8_t black = black_luma(range);
    auto blank = [&] {
        std::memset(out.y, black, plane);
        std::memset(out.cb, 128, plane);
        std::memset(out.cr, 128, plane);
    };
    if (dib.width <= 0 || dib.height <= 0) return blank();
    // Rows are read whole: a stride shorter than the pixels it must hold reads nothing.
    const long long row_bytes = (static_cast<long long>(dib.width) * dib.bit_count + 31) / 32 * 4;
    if (dib.stride < row_bytes) return blank();

    // Horizontal: pad on the right, so the picture stays where horizontal_size says it is
    // (padding on the left would show the picture shifted right in every decoder); a wider
    // picture loses half of the extra columns on each side.
    const int pad_left = 0;
    int crop_left = 0;
    if (dib.width > cw) crop_left = (dib.width - cw) / 2;
    const int columns = std::min(dib.width, cw);

    // Vertical: blank rows on top for a short picture; a tall one loses rows at both ends.
    const int top = dib.height < out.vertical_size ? (out.vertical_size - dib.height) / 2 : 0;
    int cut = 0;
    if (dib.height > ch) cut = dib.height - ch;
    int rows = std::min(dib.height - cut, ch - top);
    const int first_source_row_from_top = cut / 2;

    // Padding is blanked beforehand; a picture that fills the planes writes every sample.
    const bool known_depth =
        dib.bit_count == 8 || dib.bit_count == 16 || dib.bit_count == 24 || dib.bit_count == 32;
    if (!known_depth || top != 0 || rows != ch || pad_left != 0 || columns != cw) blank();
    const ConvertArea area{top, rows, first_source_row_from_top, pad_left, crop_left, columns};
    // Functors rather than function pointers, so each row loop inlines its arithmetic.
    const auto reference = [](int r, int g, int b) { return rgb_to_ycbcr_reference(r, g, b); };
    const auto fast16 = [](int r, int g, int b) { return rgb_to_ycbcr_fast_16(r, g, b); };
    const auto fast24 = [](int r, int g, int b) { return rgb_to_ycbcr_fast_24(r, g, b); };
    if (range == ColourRange::Studio) {
        // One arithmetic for both kernel sets.
        const auto studio = [](int r, int g, int b) { return rgb_to_ycbcr_studio(r, g, b); };
        switch (dib.bit_count) {
            case 8:
                return convert_rows<8>(dib, out, area, studio, black);
            case 16:
                return convert_rows<16>(dib, out, area, studio, black);
            case 24:
                return convert_rows<24, decltype(studio), RowPath::Studio24>(dib, out, area, studio,
                                                                             black, avx2);
            case 32:
                return convert_rows<32, decltype(studio), RowPath::Studio24>(dib, out, area, studio,
                                                                             black, avx2);
            default:
                return;
        }
    }
    switch (dib.bit_count) {
        case 8:
            convert_rows<8>(dib, out, area, reference, black);
            break;
        case 16:
            if (fast) {
                convert_rows<16>(dib, out, area, fast16, black);
            } else {
                convert_rows<16>(dib, out, area, reference, black);
            }
            break;
        case 24:
            if (fast) {
                convert_rows<24, decltype(fast24), RowPath::Fast24>(dib, out, area, fast24, black,
                                                                    avx2);
            } else {
                convert_rows<24>(dib, out, area, reference, black);
            }
            break;
        case 32:
            if (fast) {
                convert_rows<32, decltype(fast24), RowPath::Fast24>(dib, out, area, fast24, black,
                                                                    avx2);
            } else {
                convert_rows<32>(dib, out, area, reference, black);
            }
            break;
        default:
            break;
    }
}

void dib_to_rgb(const DibPicture& dib, std::span<uint8_t> rgb) {
    const size_t need = static_cast<size_t>(dib.width) * static_cast<size_t>(dib.height) * 3;
    if (rgb.size() < need || dib.width <= 0 || dib.height <= 0) return;
    const long long row_bytes = (static_cast<long long>(dib.width) * dib.bit_count + 31) / 32 * 4;
    std::fill(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(need), uint8_t{0});
    for (int t = 0; t < dib.height; ++t) {
        const size_t start =
            static_cast<size_t>(dib.height - 1 - t) * static_cast<size_t>(dib.stride);
        if (dib.stride < row_bytes || start + static_cast<size_t>(dib.stride) > dib.pixels.size())
            continue;
        const uint8_t* row = dib.pixels.data() + start;
        uint8_t* o = rgb.data() + static_cast<size_t>(t) * static_cast<size_t>(dib.width) * 3;
        for (int x = 0; x < dib.width; ++x) {
            const Rgb p = read_pixel(dib, row, x);
            o[3 * x] = static_cast<uint8_t>(p.r);
            o[3 * x + 1] = static_cast<uint8_t>(p.g);
            o[3 * x + 2] = static_cast<uint8_t>(p.b);
        }
    }
}

}  // namespace zentrova
