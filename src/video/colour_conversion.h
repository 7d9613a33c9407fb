#pragma once

// RGB -> Y, Cb, Cr at full resolution for the pixels of one source picture (a packed DIB),
// padded or cropped to the coded picture size. Two arithmetics exist: the reference one in
// single precision truncated toward zero, and the fixed one (rounded integer sums);
// 8-bit palettised sources always use the reference arithmetic.
//
// Two ranges: studio range (the default, what MPEG decoders assume: Y 16..235, Cb/Cr
// 16..240 with the BT.601 weights) in one integer arithmetic shared by both kernel sets,
// and the full range (black 0, white 255) in the two arithmetics above. Blank or padding
// samples are black: Y 16 (studio) or 0 (full), Cb = Cr = 128.

#include <cstdint>
#include <span>

#include "common/cpu_dispatch.h"
#include "common/preferences.h"

namespace zentrova {

struct YCbCr {
    uint8_t y, cb, cr;
};

YCbCr rgb_to_ycbcr_reference(int r, int g, int b);
// Fast arithmetic of 24- and 32-bit sources: each value is the sum of two rounded partial sums.
YCbCr rgb_to_ycbcr_fast_24(int r, int g, int b);
// Fast arithmetic of 16-bit sources: rounded sums whose chroma rounding saturates for
// small negative sums.
YCbCr rgb_to_ycbcr_fast_16(int r, int g, int b);

// Studio range: Y = 16 + 219/255 of the BT.601 luma, Cb/Cr = 128 + 224/255 of the colour
// differences, with 15-bit coefficients and rounding.
YCbCr rgb_to_ycbcr_studio(int r, int g, int b);

// The luma of a black (blank or padding) sample in a range.
inline uint8_t black_luma(ColourRange range) {
    return range == ColourRange::Studio ? 16 : 0;
}

// The source picture as the frame getter delivers it: rows bottom-up, each `stride` bytes.
struct DibPicture {
    int width = 0;
    int height = 0;
    int bit_count = 24;  // 8, 16, 24 or 32
    int stride = 0;
    std::span<const uint8_t> palette;  // 4-byte entries blue, green, red, reserved
    std::span<const uint8_t> pixels;   // may be shorter than the rows it declares
};

// Destination planes, each coded_width x coded_height (Cb and Cr at full resolution).
struct FullResolutionPlanes {
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    int coded_width = 0;
    int coded_height = 0;
    int vertical_size = 0;  // the stream's own height (for the top padding)
};

// Converts, pads and crops the DIB into the planes. Padding goes to the right and the
// bottom, so the picture keeps its place at the top left of the coded area. In the full
// range the fixed arithmetic has its own conversion of 16-, 24- and 32-bit sources. `level`
// lets that conversion use the vector loops up to that instruction set (the values are the
// same at every level). Rows the pixel data does not hold are left blank.
void convert_picture(const DibPicture& dib, const FullResolutionPlanes& out, Arithmetic arithmetic,
                     ColourRange range = ColourRange::Full, CpuLevel level = CpuLevel::c);

// The picture as RGB rows top to bottom (3 bytes per pixel), for the preview.
void dib_to_rgb(const DibPicture& dib, std::span<uint8_t> rgb);

}  // namespace zentrova
