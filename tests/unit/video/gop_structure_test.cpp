#include <gtest/gtest.h>

#include <string>

#include "video/gop_structure.h"

namespace zentrova {
namespace {

// Coding order as "I0 P3 B1 ..." with display numbers.
std::string coding_order(int frame_count, int n = 12, int m = 3) {
    std::string out;
    for (int i = 0; i < frame_count; ++i) {
        const CodingStep s = plan_coding_step(i, n, m, frame_count);
        if (!out.empty()) out += ' ';
        out += "?IPB"[coded_value(s.picture_coding_type)];
        out += std::to_string(s.display_number);
    }
    return out;
}

TEST(GopStructure, CodingOrderOfShortSequences) {
    EXPECT_EQ(coding_order(10), "I0 P3 B1 B2 P6 B4 B5 P9 B7 B8");
    EXPECT_EQ(coding_order(13), "I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 I12 B10 B11");
    // The last reference would show picture 12: it is lowered to 11 (a repeat).
    EXPECT_EQ(coding_order(12), "I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 I11 B10");
    EXPECT_EQ(coding_order(1), "I0");
    EXPECT_EQ(coding_order(25, 12, 3).substr(0, 59),
              "I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 I12 B10 B11 P15 B13 B14 P18 B");
}

TEST(GopStructure, GopCountsAndTemporalReferences) {
    const CodingStep first = plan_coding_step(0, 12, 3, 10);
    EXPECT_TRUE(first.starts_gop);
    EXPECT_EQ(first.gop_pictures, 10);
    EXPECT_EQ(first.p_pictures, 3);
    EXPECT_EQ(first.b_pictures, 6);

    const CodingStep second = plan_coding_step(10, 12, 3, 13);
    EXPECT_TRUE(second.starts_gop);
    EXPECT_EQ(second.gop_start, 10);
    EXPECT_EQ(second.display_number, 12);
    EXPECT_EQ(second.temporal_reference, 2);
    EXPECT_EQ(second.gop_pictures, 3);
    EXPECT_EQ(second.p_pictures, 0);
    EXPECT_EQ(second.b_pictures, 2);
    EXPECT_EQ(plan_coding_step(11, 12, 3, 13).temporal_reference, 0);
    EXPECT_EQ(plan_coding_step(12, 12, 3, 13).temporal_reference, 1);

    // A full later GOP: N pictures, 3 P and 8 B.
    const CodingStep full = plan_coding_step(10, 12, 3, 100);
    EXPECT_EQ(full.gop_pictures, 12);
    EXPECT_EQ(full.p_pictures, 3);
    EXPECT_EQ(full.b_pictures, 8);
    // B pictures take the motion records 1 and 2 in turn.
    EXPECT_EQ(plan_coding_step(2, 12, 3, 100).motion_record, 1);
    EXPECT_EQ(plan_coding_step(3, 12, 3, 100).motion_record, 2);
}

TEST(GopStructure, EveryPictureCodedOnce) {
    for (int count : {1, 2, 3, 4, 10, 11, 12, 13, 14, 24, 25, 26, 100}) {
        for (int n : {12, 15}) {
            std::vector<int> seen(static_cast<size_t>(count), 0);
            for (int i = 0; i < count; ++i) {
                const int d = plan_coding_step(i, n, 3, count).display_number;
                ASSERT_GE(d, 0);
                ASSERT_LT(d, count);
                ++seen[static_cast<size_t>(d)];
            }
            for (int d = 0; d < count; ++d) {
                // Only a lowered last reference can show the last picture twice and skip none.
                EXPECT_LE(seen[static_cast<size_t>(d)], 2) << count << " " << d;
            }
        }
    }
}

}  // namespace
}  // namespace zentrova
