/*
 * Checks Timecode's conversions between 27 MHz ticks and its three fields (bit 32 of the base, the
 * rest of the 90 kHz base, the extension), along with add_timecodes and the not_earlier ordering.
 */
#include <gtest/gtest.h>

#include "mux/timecode.h"

namespace zentrova {
namespace {

// The base is ticks / 300 and the extension is ticks mod 300, so 27000299 gives 90000 and 299; a
// base of 2^32 or more moves its top bit into the first field.
TEST(Timecode, ConvertsTicksToBaseAndExtension) {
    struct Case {
        double ticks;
        bool extension;
        Timecode expected;
    } cases[] = {
        {0.0, false, {0, 0, 0}},
        {27000000.0, false, {0, 90000, 0}},  // one second
        {27000299.0, false, {0, 90000, 0}},  // MPEG-1 keeps the 90 kHz base only
        {27000299.0, true, {0, 90000, 299}},
        {27000299.9, true, {0, 90000, 299}},      // fractions of a tick are dropped
        {4294967296.0 * 300.0, true, {1, 0, 0}},  // base 2^32 sets bit 32
        {(4294967296.0 + 5.0) * 300.0 + 7.0, true, {1, 5, 7}},
        {-100.0, true, {0, 0, 0}},  // damaged streams never go negative
    };
    for (const Case& c : cases) {
        const Timecode t = Timecode::from_ticks(c.ticks, c.extension);
        EXPECT_EQ(t, c.expected) << c.ticks;
    }
}

TEST(Timecode, BackToTicksAddAndCompare) {
    const Timecode a = Timecode::from_ticks(12345678.0, true);
    EXPECT_DOUBLE_EQ(a.to_ticks(), 12345678.0);
    const Timecode big{1, 2, 3};
    EXPECT_DOUBLE_EQ(big.to_ticks(), (4294967296.0 + 2.0) * 300.0 + 3.0);
    EXPECT_EQ(big.base(), (uint64_t{1} << 32) + 2);

    // 299 + 2 = 301 ticks carries into the base: base 1, extension 1.
    const Timecode sum =
        add_timecodes(Timecode::from_ticks(299.0, true), Timecode::from_ticks(2.0, true), true);
    EXPECT_EQ(sum, (Timecode{0, 1, 1}));
    EXPECT_TRUE(not_earlier(sum, sum));
    EXPECT_TRUE(not_earlier(sum, Timecode{0, 1, 0}));
    EXPECT_FALSE(not_earlier(Timecode{0, 1, 0}, sum));
    // The first field outranks the rest, so an all-ones base with extension 299 is still earlier
    // than {1, 0, 0}.
    EXPECT_FALSE(not_earlier(Timecode{0, 0xFFFFFFFF, 299}, Timecode{1, 0, 0}));
}

}  // namespace
}  // namespace zentrova
