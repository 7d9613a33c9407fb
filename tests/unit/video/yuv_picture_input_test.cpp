// Y'CbCr pictures into the encoder's planes: 4:2:0 studio pictures pass unchanged, ranges and
// samplings are brought to the target's, interlaced targets keep each field's colour (from
// 4:2:2 and from interlaced 4:2:0), and pictures of other sizes are placed as the RGB path
// places them.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "video/yuv_picture_input.h"

namespace zentrova {
namespace {

struct Planes {
    uint32_t w, h;
    int sx, sy;
    std::array<std::vector<uint8_t>, 3> p;
    Planes(uint32_t width, uint32_t height, int shift_x, int shift_y)
        : w(width), h(height), sx(shift_x), sy(shift_y) {
        p[0].assign(static_cast<size_t>(w) * h, 0);
        for (int c = 1; c < 3; ++c) p[c].assign(static_cast<size_t>(w >> sx) * (h >> sy), 128);
    }
    size_t cw() const { return w >> sx; }
    decode::YuvPicture picture(bool full_range = false) const {
        decode::YuvPicture y;
        y.valid = true;
        y.width = w;
        y.height = h;
        y.chroma_shift_x = sx;
        y.chroma_shift_y = sy;
        y.full_range = full_range;
        for (int c = 0; c < 3; ++c) {
            y.planes[c] = p[c].data();
            y.strides[c] = c ? cw() : w;
        }
        return y;
    }
};

struct Target {
    PictureGeometry g;
    std::array<std::vector<uint8_t>, 3> planes;
    explicit Target(int width, int height, int chroma_format = 1) {
        g = make_picture_geometry(width, height, chroma_format, true);
        for (int c = 0; c < 3; ++c) planes[c].assign(static_cast<size_t>(g.plane_size(c)), 0);
    }
    PlanePointers pointers() {
        return PlanePointers{{planes[0].data(), planes[1].data(), planes[2].data()}};
    }
};

bool convert(YuvPictureInput& input, const decode::YuvPicture& picture, Target& t) {
    std::string error;
    const bool ok = input.convert(picture, t.pointers(), error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

TEST(YuvPictureInput, StudioFourTwoZeroPassesUnchanged) {
    Planes in(32, 16, 1, 1);
    for (size_t i = 0; i < in.p[0].size(); ++i) in.p[0][i] = static_cast<uint8_t>(16 + i * 7 % 220);
    for (int c = 1; c < 3; ++c)
        for (size_t i = 0; i < in.p[c].size(); ++i)
            in.p[c][i] = static_cast<uint8_t>(16 + (i * (c == 1 ? 11 : 29)) % 225);
    Target t(32, 16);
    YuvPictureInput input;
    input.set_target({t.g, 16, ColourRange::Studio, false, false});
    ASSERT_TRUE(convert(input, in.picture(), t));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t.planes[c], in.p[c]) << "plane " << c;
}

TEST(YuvPictureInput, FullRangeComesToStudioRange) {
    Planes in(32, 16, 1, 0);  // 4:2:2
    struct Level {
        uint8_t in_luma, in_chroma, out_luma, out_chroma;
    };
    for (const Level l :
         {Level{0, 0, 16, 16}, Level{255, 255, 235, 240}, Level{128, 128, 126, 128}}) {
        std::fill(in.p[0].begin(), in.p[0].end(), l.in_luma);
        std::fill(in.p[1].begin(), in.p[1].end(), l.in_chroma);
        std::fill(in.p[2].begin(), in.p[2].end(), l.in_chroma);
        Target t(32, 16);
        YuvPictureInput input;
        input.set_target({t.g, 16, ColourRange::Studio, false, false});
        ASSERT_TRUE(convert(input, in.picture(true), t));
        EXPECT_EQ(t.planes[0], std::vector<uint8_t>(t.planes[0].size(), l.out_luma))
            << int{l.in_luma};
        EXPECT_EQ(t.planes[1], std::vector<uint8_t>(t.planes[1].size(), l.out_chroma))
            << int{l.in_chroma};
    }
}

// 4:2:2 chroma that differs between the fields: even lines 60, odd lines 200.
TEST(YuvPictureInput, InterlacedTargetsKeepEachFieldsColour) {
    Planes in(32, 32, 1, 0);
    std::fill(in.p[0].begin(), in.p[0].end(), 100);
    for (uint32_t r = 0; r < in.h; ++r)
        std::fill_n(in.p[1].begin() + static_cast<ptrdiff_t>(r * in.cw()), in.cw(),
                    r % 2 ? 200 : 60);
    struct Case {
        bool interlaced;
        int even_row, odd_row;  // chroma rows of the 4:2:0 picture
    };
    for (const Case c : {Case{true, 60, 200}, Case{false, 130, 130}}) {
        Target t(32, 32);
        YuvPictureInput input;
        input.set_target({t.g, 32, ColourRange::Studio, false, c.interlaced});
        ASSERT_TRUE(convert(input, in.picture(), t));
        // Rows away from the top and bottom edges.
        for (int r = 4; r < 12; ++r) {
            const int v = t.planes[1][static_cast<size_t>(r * t.g.chroma_width + 5)];
            EXPECT_NEAR(v, r % 2 ? c.odd_row : c.even_row, 2)
                << (c.interlaced ? "interlaced" : "progressive") << " row " << r;
        }
    }
}

// Interlaced 4:2:0 chroma whose lines alternate between the fields as the fields' own lines
// do: even chroma lines (top field) 60, odd ones (bottom field) 200. On an interlaced target,
// every line of the top field comes out 60 and every line of the bottom field 200.
TEST(YuvPictureInput, InterlacedFourTwoZeroKeepsEachFieldsColour) {
    Planes in(32, 32, 1, 1);
    std::fill(in.p[0].begin(), in.p[0].end(), 100);
    for (uint32_t r = 0; r < in.h / 2; ++r)
        std::fill_n(in.p[1].begin() + static_cast<ptrdiff_t>(r * in.cw()), in.cw(),
                    r % 2 ? 200 : 60);
    for (int format : {1, 2}) {
        Target t(32, 32, format);
        YuvPictureInput input;
        input.set_target({t.g, 32, ColourRange::Studio, false, true});
        ASSERT_TRUE(convert(input, in.picture(), t));
        // 4:2:0: chroma line r is in field r % 2; 4:2:2: chroma line r is luma line r.
        for (int r = 4; r < (format == 1 ? 12 : 28); ++r) {
            const int v = t.planes[1][static_cast<size_t>(r * t.g.chroma_width + 5)];
            EXPECT_NEAR(v, r % 2 ? 200 : 60, 2) << "chroma format " << format << " row " << r;
        }
    }
}

TEST(YuvPictureInput, NarrowAndShortPicturesArePlacedAsTheRgbPathPlacesThem) {
    Planes in(16, 12, 1, 1);
    std::fill(in.p[0].begin(), in.p[0].end(), 200);
    std::fill(in.p[1].begin(), in.p[1].end(), 90);
    Target t(32, 16);
    YuvPictureInput input;
    input.set_target({t.g, 16, ColourRange::Studio, false, false});
    ASSERT_TRUE(convert(input, in.picture(), t));
    // Two black rows above (16 - 12) / 2, the picture at the left, black to its right.
    auto luma = [&](int x, int y) { return t.planes[0][static_cast<size_t>(y * 32 + x)]; };
    EXPECT_EQ(luma(0, 0), 16);
    EXPECT_EQ(luma(0, 1), 16);
    EXPECT_EQ(luma(0, 2), 200);
    EXPECT_EQ(luma(15, 13), 200);
    EXPECT_EQ(luma(16, 5), 16);
    EXPECT_EQ(luma(0, 14), 16);
    EXPECT_EQ(t.planes[1][static_cast<size_t>(1 * 16 + 0)], 90);
    EXPECT_EQ(t.planes[1][static_cast<size_t>(1 * 16 + 8)], 128);
    EXPECT_EQ(t.planes[1][0], 128);
}

TEST(YuvPictureInput, GreyPicturesGetNeutralChroma) {
    Planes in(32, 16, 1, 1);
    std::fill(in.p[0].begin(), in.p[0].end(), 77);
    decode::YuvPicture grey = in.picture();
    grey.planes[1] = grey.planes[2] = nullptr;
    for (int format : {1, 2}) {
        Target t(32, 16, format);
        YuvPictureInput input;
        input.set_target({t.g, 16, ColourRange::Studio, false, false});
        ASSERT_TRUE(convert(input, grey, t));
        EXPECT_EQ(t.planes[0], std::vector<uint8_t>(t.planes[0].size(), 77));
        EXPECT_EQ(t.planes[2], std::vector<uint8_t>(t.planes[2].size(), 128)) << format;
    }
}

}  // namespace
}  // namespace zentrova
