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
        const Picture flat = picture_of([](int, int) { return 128; });
        EXPECT_EQ(choose_dct_type(k, g, flat.planes(), picture_of(combed_edge).planes(), 0, 0), 1);
        EXPECT_EQ(choose_dct_type(k, g, flat.planes(), picture_of(still_edge).planes(), 0, 0), 0);
        EXPECT_EQ(choose_dct_type(k, g, flat.planes(), picture_of(vertical_ramp).planes(), 0, 0),
                  0);
        // The residual decides: a prediction that holds the combing leaves nothing to code
        // apart in fields.
        const Picture combed = picture_of(combed_edge);
        const Picture combed_plus_ramp = picture_of(
            [](int x, int y) { return combed_edge(x, y) / 2 + vertical_ramp(x, y) / 2; });
        const Picture half_combed = picture_of([](int x, int y) { return combed_edge(x, y) / 2; });
        EXPECT_EQ(choose_dct_type(k, g, half_combed.planes(), combed_plus_ramp.planes(), 0, 0), 0);
        EXPECT_EQ(choose_dct_type(k, g, combed.planes(), combed.planes(), 16, 16), 0);
    }
}

}  // namespace
}  // namespace zentrova
