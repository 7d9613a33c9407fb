// The macroblock quantisers of High mode: each takes a step of the scale next to its wish,
// the picture's sum of 1 / mquant (which its bits follow) stays near the wished one, and
// the quantiser changes seldom, since every change is coded.

#include "video/adaptive_quantisation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrova {
namespace {

struct QuantiserCase {
    const char* name;
    double qscale;
    bool non_linear_scale;
    int below, above;  // the steps around the wish
};

class MacroblockQuantisers : public testing::TestWithParam<QuantiserCase> {};

TEST_P(MacroblockQuantisers, StepsAroundTheWishInRunsKeepingTheSum) {
    const QuantiserCase& c = GetParam();
    // A flat picture: every macroblock has the same activity, so every wish is the qscale.
    const PictureGeometry g = make_picture_geometry(720, 480, 1, true);
    const std::vector<uint8_t> luma(static_cast<size_t>(g.coded_width * g.coded_height), 128);
    std::vector<double> activities;
    std::vector<int> mquants;
    set_macroblock_quantisers(luma.data(), g, c.qscale, c.non_linear_scale, kActivityStrength,
                              activities, mquants);

    ASSERT_EQ(mquants.size(), static_cast<size_t>(g.mb_count()));
    double sum = 0.0;
    int changes = 0;
    for (size_t k = 0; k < mquants.size(); ++k) {
        ASSERT_TRUE(mquants[k] == c.below || mquants[k] == c.above) << "macroblock " << k;
        sum += 1.0 / mquants[k];
        if (k > 0 && mquants[k] != mquants[k - 1]) ++changes;
    }
    const double wished = g.mb_count() / c.qscale;
    // Within a few macroblocks' worth of the wished sum over the picture.
    EXPECT_NEAR(sum, wished, 7.0 / c.qscale);
    // Both steps are used, in runs: choosing the nearer step each time would change the
    // quantiser at about every other macroblock.
    EXPECT_GT(changes, 0);
    EXPECT_LT(changes, g.mb_count() / 10);
}

INSTANTIATE_TEST_SUITE_P(Scales, MacroblockQuantisers,
                         testing::Values(QuantiserCase{"NonLinearFine", 2.5, true, 2, 3},
                                         QuantiserCase{"NonLinearCoarse", 11.0, true, 10, 12},
                                         QuantiserCase{"Linear", 5.0, false, 4, 6}),
                         [](const testing::TestParamInfo<QuantiserCase>& point) {
                             return std::string(point.param.name);
                         });

}  // namespace
}  // namespace zentrova
