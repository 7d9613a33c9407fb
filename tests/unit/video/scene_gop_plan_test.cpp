// The coding order of High mode: scene cuts start closed GOPs with an I picture, no B
// picture has references in two scenes, and the order is one a decoder can follow.

#include "video/scene_gop_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zentrova {
namespace {

struct PlanCase {
    int count, n, m;
    std::vector<int> cuts;
    const char* display_types;  // nullptr: only the rules are checked
    int max_gop = 0;            // the target's GOP limit (0: none)
};

std::string display_types(const std::vector<CodingStep>& steps) {
    std::string types(steps.size(), '?');
    for (const CodingStep& s : steps)
        types[static_cast<size_t>(s.display_number)] =
            "IPB"[picture_type_index(s.picture_coding_type)];
    return types;
}

// Scene of display number d: how many cuts come at or before it.
int scene_of(const std::vector<int>& cuts, int d) {
    return static_cast<int>(std::upper_bound(cuts.begin(), cuts.end(), d) - cuts.begin());
}

const std::vector<PlanCase>& plan_cases() {
    static const std::vector<PlanCase> cases = {
        // Without cuts: the regular pattern; the last picture is a reference.
        {13, 12, 3, {}, "IBBPBBPBBPBBI"},
        {12, 12, 3, {}, "IBBPBBPBBPBP"},
        {26, 12, 3, {}, "IBBPBBPBBPBBIBBPBBPBBPBBIP"},
        // A cut on a B position: the picture before it becomes a P.
        {12, 12, 3, {5}, "IBBPPIBBPBBP"},
        // A cut right after a reference, and one on a regular reference position.
        {14, 12, 3, {4, 10}, "IBBPIBBPBPIBBP"},
        // The regular I picture comes N pictures after the cut's.
        {30, 12, 3, {7}, nullptr},
        {40, 15, 3, {1, 2, 3, 20, 21, 39}, nullptr},
        {9, 6, 2, {3}, "IBPIBPBPP"},
        // A cut right after the regular I picture's place takes it over.
        {20, 12, 3, {13}, "IBBPBBPBBPBBPIBBPBBP"},
        // ... and so does one two or three pictures after it.
        {20, 12, 3, {14}, "IBBPBBPBBPBBPPIBBPBP"},
        {20, 12, 3, {15}, "IBBPBBPBBPBBPBPIBBPP"},
        {30, 12, 3, {16}, nullptr},
        {5, 1, 1, {2}, "IIIII"},
        {1, 12, 3, {}, "I"},
        // The I picture at 43 opens its GOP at 41: the cut at 57 would make it 16 pictures,
        // one more than a 25 fps DVD takes, so the regular I picture stays at 55.
        {60, 12, 3, {30, 31, 57}, nullptr, 0},
        {60, 12, 3, {30, 31, 57}, nullptr, 15},
        {60, 12, 3, {30, 31, 56}, nullptr, 15},
    };
    return cases;
}

TEST(SceneGopPlan, CutsStartClosedGopsAndNoBPictureSpansOne) {
    for (const PlanCase& c : plan_cases()) {
        SCOPED_TRACE(::testing::Message() << c.count << " pictures, N " << c.n << " M " << c.m);
        const std::vector<CodingStep> steps =
            plan_coding_order(c.count, c.n, c.m, c.cuts, c.max_gop);
        ASSERT_EQ(static_cast<int>(steps.size()), c.count);
        if (c.display_types) {
            EXPECT_EQ(display_types(steps), c.display_types);
        }

        // Every picture once; references coded before the B pictures shown before them.
        std::vector<int> coded_at(static_cast<size_t>(c.count), -1);
        for (size_t i = 0; i < steps.size(); ++i) {
            const int d = steps[i].display_number;
            ASSERT_GE(d, 0);
            ASSERT_LT(d, c.count);
            EXPECT_EQ(coded_at[static_cast<size_t>(d)], -1) << "display " << d << " twice";
            coded_at[static_cast<size_t>(d)] = static_cast<int>(i);
            EXPECT_EQ(steps[i].input_picture, d);
        }
        const std::string types = display_types(steps);
        EXPECT_EQ(types.back() == 'B', false) << "the last picture is a reference";

        for (int cut : c.cuts) {
            const CodingStep& s = steps[static_cast<size_t>(coded_at[static_cast<size_t>(cut)])];
            EXPECT_EQ(s.picture_coding_type, PictureType::I) << "cut " << cut;
            EXPECT_TRUE(s.starts_gop && s.closed_gop) << "cut " << cut;
            EXPECT_EQ(s.temporal_reference, 0) << "cut " << cut;
        }
        // A B picture's references are the nearest references around it: same scene.
        for (int d = 0; d < c.count; ++d) {
            if (types[static_cast<size_t>(d)] != 'B') continue;
            int before = d, after = d;
            while (types[static_cast<size_t>(before)] == 'B') --before;
            while (types[static_cast<size_t>(after)] == 'B') ++after;
            EXPECT_EQ(scene_of(c.cuts, before), scene_of(c.cuts, after)) << "B picture " << d;
            EXPECT_LE(after - before, c.m);
            EXPECT_LT(coded_at[static_cast<size_t>(after)], coded_at[static_cast<size_t>(d)]);
        }
        // A regular I picture is never followed by a cut within M pictures, unless the
        // target's GOP limit keeps the I picture in place.
        int last_regular_i = -1;
        for (int d = 0; d < c.count; ++d) {
            if (types[static_cast<size_t>(d)] != 'I') continue;
            const bool cut = std::find(c.cuts.begin(), c.cuts.end(), d) != c.cuts.end();
            if (cut && last_regular_i >= 0 && c.m < c.n && c.max_gop == 0) {
                EXPECT_GT(d - last_regular_i, c.m) << "I pictures " << last_regular_i << ", " << d;
            }
            if (!cut && d != 0) last_regular_i = d;
        }
        // GOPs: temporal references count from the GOP's first picture; no GOP is longer
        // than the target's limit, or than N + 2M - 1 pictures (an open GOP's N pictures
        // and the M after the regular I picture's place that a cut may take).
        const int longest = c.max_gop > 0 ? c.max_gop : c.n + 2 * c.m - 1;
        int gop_first_display = 0, gop_pictures = 0;
        for (const CodingStep& s : steps) {
            if (s.starts_gop) {
                gop_first_display = s.gop_start;
                gop_pictures = s.gop_pictures;
                EXPECT_LE(gop_pictures, longest) << "GOP at " << s.gop_start;
                EXPECT_EQ(s.p_pictures + s.b_pictures + 1, gop_pictures);
            }
            EXPECT_EQ(s.temporal_reference, s.display_number - gop_first_display);
            EXPECT_LT(s.temporal_reference, gop_pictures);
        }
    }
}

// The look-ahead plans as it measures: with the cuts known up to each picture in turn, the
// planner gives out the same steps as with all of them known, and never falls far behind
// (the window of pictures held ahead of the coding is bounded by that).
TEST(SceneGopPlan, PlanningAsTheCutsArriveGivesTheSameSteps) {
    std::vector<PlanCase> cases = plan_cases();
    // A long run with cuts close together and far apart.
    cases.push_back({100, 12, 3, {30, 31, 57, 70, 98}, nullptr});
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " pictures, N " << c.n << " M " << c.m);
        const std::vector<CodingStep> whole =
            plan_coding_order(c.count, c.n, c.m, c.cuts, c.max_gop);
        CodingOrderPlanner planner(c.count, c.n, c.m, c.max_gop);
        std::vector<CodingStep> steps;
        for (int d = 0; d < c.count; ++d) {
            if (std::find(c.cuts.begin(), c.cuts.end(), d) != c.cuts.end()) planner.add_cut(d);
            planner.plan(d + 1, steps);
            EXPECT_GE(static_cast<int>(steps.size()), d + 1 - 2 * (c.n + c.m) - 1)
                << "known up to " << d;
        }
        planner.plan(c.count, steps);
        ASSERT_EQ(steps.size(), whole.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "step " << i);
            const CodingStep& a = steps[i];
            const CodingStep& b = whole[i];
            EXPECT_EQ(a.picture_coding_type, b.picture_coding_type);
            EXPECT_EQ(a.display_number, b.display_number);
            EXPECT_EQ(a.temporal_reference, b.temporal_reference);
            EXPECT_EQ(a.gop_start, b.gop_start);
            EXPECT_EQ(a.motion_record, b.motion_record);
            EXPECT_EQ(a.starts_gop, b.starts_gop);
            EXPECT_EQ(a.closed_gop, b.closed_gop);
            EXPECT_EQ(a.gop_pictures, b.gop_pictures);
            EXPECT_EQ(a.p_pictures, b.p_pictures);
        }
    }
}

// DVD-Video's GOP limits in pictures; other targets have none.
TEST(SceneGopPlan, DvdLimitsTheGopByItsFields) {
    struct Case {
        bool dvd;
        double rate;
        bool pulldown;
        int pictures;
    } const cases[] = {{true, 25.0, false, 15},
                       {true, 30000.0 / 1001, false, 18},
                       {true, 30000.0 / 1001, true, 14},
                       {false, 25.0, false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(max_gop_pictures(c.dvd, c.rate, c.pulldown), c.pictures)
            << c.dvd << " " << c.rate << " " << c.pulldown;
}

}  // namespace
}  // namespace zentrova
