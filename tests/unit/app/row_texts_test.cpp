#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/probe_hook.h"

namespace zentrova {
namespace {

TEST(RowTexts, DurationDividesByTheRoundedRateAndSurvivesAbsurdRates) {
    struct Case {
        uint32_t frames;
        float fps;
        uint32_t seconds;
    };
    const Case cases[] = {
        {250, 25.0f, 10},
        {250, 29.97f, 8},  // 250 / 30
        {100, 0.5f, 100},  // rounds to 1
        {100, 0.4f, 0},    // rounds to 0: no division by zero
        {100, 4.0e9f, 0},  // beyond any frame count
        {100, 4.3e9f, 0},  // beyond uint32_t
        {100, std::numeric_limits<float>::infinity(), 0},
        {100, std::nanf(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(duration_seconds(c.frames, c.fps), c.seconds) << c.frames << " at " << c.fps;
}

}  // namespace
}  // namespace zentrova
