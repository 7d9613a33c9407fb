#pragma once

// What the coding stages know about one macroblock and about the picture geometry.

#include <array>
#include <cstdint>

namespace zentrova {

// One record per macroblock in raster order, shared by motion estimation, prediction,
// coding and rate control.
struct MacroblockInfo {
    int mb_type = 0;      // 1 intra, 2 pattern, 4 backward, 8 forward, 16 quant
    int motion_type = 0;  // 2: frame-based prediction, 1: field-based (interlaced frames)
    int dct_type = 0;     // 0: frame DCT
    int mquant = 0;
    int cbp = 0;  // block 0 in the most significant of block_count bits
    int skipped = 0;
    int mv[2][2] = {{0, 0}, {0, 0}};  // [forward/backward][horizontal/vertical], half samples
    // Field-based prediction: per direction, the vectors of the macroblock's top and bottom
    // field lines [direction][field][horizontal/vertical], the vertical one in half lines of a
    // field, and the reference field each reads (0 top, 1 bottom).
    int field_mv[2][2][2] = {{{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}};
    int field_select[2][2] = {{0, 0}, {0, 0}};
    double act = 0.0;  // spatial activity (rate control)
    int var = 0;       // variance or prediction error of the chosen mode
};

// Sizes of the coded pictures; every plane's line length is its width.
struct PictureGeometry {
    int coded_width = 0;
    int coded_height = 0;
    int chroma_width = 0;
    int chroma_height = 0;
    int chroma_format = 1;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
    int mb_width = 0;
    int mb_height = 0;
    int block_count = 6;

    int mb_count() const { return mb_width * mb_height; }
    int plane_width(int component) const { return component ? chroma_width : coded_width; }
    int plane_height(int component) const { return component ? chroma_height : coded_height; }
    int plane_size(int component) const { return plane_width(component) * plane_height(component); }
};

// The geometry of macroblocks for a picture size and chroma format (progressive frames).
PictureGeometry make_picture_geometry(int horizontal_size, int vertical_size, int chroma_format,
                                      bool progressive_sequence);

// The three planes (Y, Cb, Cr) of one picture.
struct PlanePointers {
    std::array<uint8_t*, 3> plane{};
};
struct ConstPlanePointers {
    std::array<const uint8_t*, 3> plane{};
    ConstPlanePointers() = default;
    ConstPlanePointers(const PlanePointers& p)  // NOLINT: a writable picture may be read
        : plane{p.plane[0], p.plane[1], p.plane[2]} {}
};

// Position of block n of the macroblock at luminance (i, j): plane index and sample offset.
struct BlockPlace {
    int component = 0;
    int offset = 0;
    int lx = 0;
};
// Inline: the transform and reconstruction loops call it for every block. With field DCT
// (dct_type 1) the luminance blocks take every other line: the upper pair holds the top
// field, the lower pair the bottom field; in 4:2:2 and 4:4:4 the chrominance blocks do the
// same, in 4:2:0 they stay frame blocks.
inline BlockPlace block_place(const PictureGeometry& g, int i, int j, int n, int dct_type = 0) {
    const int lower = (n & 2) >> 1;
    if (n < 4) {
        const int x = i + 8 * (n & 1);
        if (dct_type) return {0, (j + lower) * g.coded_width + x, 2 * g.coded_width};
        return {0, (j + 8 * lower) * g.coded_width + x, g.coded_width};
    }
    const int ci = g.chroma_format == 3 ? i : i / 2;
    const int cj = g.chroma_format == 1 ? j / 2 : j;
    const int x = ci + 8 * ((n & 8) >> 3);
    if (dct_type && g.chroma_format != 1)
        return {1 + (n & 1), (cj + lower) * g.chroma_width + x, 2 * g.chroma_width};
    return {1 + (n & 1), (cj + 8 * lower) * g.chroma_width + x, g.chroma_width};
}

}  // namespace zentrova
