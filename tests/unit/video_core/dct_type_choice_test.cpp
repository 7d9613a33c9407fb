// Frame or field DCT: a macroblock whose fields were taken at different instants (its lines
// alternate between two pictures) takes field DCT; smooth or progressive content keeps frame
// DCT, and the choice looks at the residual, not at the picture.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "video/core/dct_type_choice.h"

namespace zentrova {
namespace {

constexpr int kWidth = 32, kHeight = 32;

struct Picture {
    std::vector<uint8_t> luma = std::vector<uint8_t>(kWidth * kHeight, 128);
    ConstPlanePointers planes() const {
        ConstPlanePointers p;
        p.plane[0] = luma.data();
        return p;
    }
};

Picture picture_of(const std::function<int(int x, int y)>& sample) {
    Picture p;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p.luma[y * kWidth + x] = static_cast<uint8_t>(sample(x, y));
    return p;
}

// A vertical edge at x0 + 4 on the top field's lines and x0 on the bottom field's: a moving
// edge as an interlaced camera takes it.
int combed_edge(int x, int y) {
    return x >= 10 + ((y & 1) ? 0 : 4) ? 200 : 40;
}
int still_edge(int x, int) {
    return x >= 12 ? 200 : 40;
}
int vertical_ramp(int, int y) {
    return 40 + 5 * y;
}

TEST(DctTypeChoice, CombedContentTakesFieldDctAndProgressiveContentFrameDct) {
    const PictureGeometry g = make_picture_geometry(kWidth, kHeight, 1, false);
    for (Arithmetic arithmetic : {Arithmetic::fixed, Arithmetic::reference}) {
        const KernelTable k = select_kernels(arithmetic);
        alignas(32) int16_t luminance[4 * 64];
        const Picture flat = picture_of([](int, int) { return 128; });
        EXPECT_EQ(
            choose_dct_type(k, g, flat.planes(), picture_of(combed_edge).planes(), 0, 0, luminance),
            1);
        EXPECT_EQ(
            choose_dct_type(k, g, flat.planes(), picture_of(still_edge).planes(), 0, 0, luminance),
            0);
        EXPECT_EQ(choose_dct_type(k, g, flat.planes(), picture_of(vertical_ramp).planes(), 0, 0,
                                  luminance),
                  0);
        // The residual decides: a prediction that holds the combing leaves nothing to code
        // apart in fields.
        const Picture combed = picture_of(combed_edge);
        const Picture combed_plus_ramp = picture_of(
            [](int x, int y) { return combed_edge(x, y) / 2 + vertical_ramp(x, y) / 2; });
        const Picture half_combed = picture_of([](int x, int y) { return combed_edge(x, y) / 2; });
        EXPECT_EQ(
            choose_dct_type(k, g, half_combed.planes(), combed_plus_ramp.planes(), 0, 0, luminance),
            0);
        EXPECT_EQ(choose_dct_type(k, g, combed.planes(), combed.planes(), 16, 16, luminance), 0);
    }
}

// The chosen arrangement's transformed blocks are left behind: transformed back, each block
// gives the residual at its place, every other line for field DCT.
TEST(DctTypeChoice, TheChosenArrangementsBlocksAreLeftBehind) {
    const PictureGeometry g = make_picture_geometry(kWidth, kHeight, 1, false);
    const Picture flat = picture_of([](int, int) { return 128; });
    for (Arithmetic arithmetic : {Arithmetic::fixed, Arithmetic::reference}) {
        const KernelTable k = select_kernels(arithmetic);
        for (auto* content : {&combed_edge, &still_edge}) {
            const Picture current = picture_of(*content);
            alignas(32) int16_t luminance[4 * 64];
            const int dct_type =
                choose_dct_type(k, g, flat.planes(), current.planes(), 0, 0, luminance);
            ASSERT_EQ(dct_type, content == &combed_edge ? 1 : 0);
            for (int n = 0; n < 4; ++n) {
                k.inverse_dct(luminance + n * 64);
                for (int r = 0; r < 8; ++r) {
                    const int y = dct_type ? (n >> 1) + 2 * r : 8 * (n >> 1) + r;
                    for (int c = 0; c < 8; ++c) {
                        const int x = 8 * (n & 1) + c;
                        EXPECT_NEAR(luminance[n * 64 + r * 8 + c], (*content)(x, y) - 128, 2)
                            << "block " << n << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace zentrova
