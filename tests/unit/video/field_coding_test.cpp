// Which jobs code their source's fields apart, and in which order.

#include <gtest/gtest.h>

#include "video/field_coding.h"

namespace zentrova {
namespace {

// Builds a 720x480 frame plan in which only the source rectangle, the picture rectangle and the
// scaled flag vary from case to case.
FramePlan plan_of(Rect source, Rect picture, bool scaled) {
    FramePlan p;
    p.width = 720;
    p.height = 480;
    p.source = source;
    p.picture = picture;
    p.scaled = scaled;
    return p;
}

TEST(FieldCoding, InterlacedOnlyWhereTheFieldsSurvive) {
    const Rect whole{0, 0, 720, 480};
    // Each case gives the source's field order, whether the target is MPEG-1, and the plan. It
    // also gives the expected interlaced flag, the top-field-first flag and the log line. Every
    // case that expects non-interlaced coding also expects top-field-first to be false.
    struct Case {
        const char* what;
        FieldOrder source;
        bool mpeg1;
        FramePlan plan;
        bool interlaced, top_first;
        const char* log;
    };
    // Unknown and progressive sources log nothing. In these cases, interlaced coding survives only
    // for a non-MPEG-1 target whose source height is unchanged. The field order flips when the
    // picture moves down one line, but not when it moves down two.
    const Case cases[] = {
        {"unknown", FieldOrder::unknown, false, plan_of(whole, whole, false), false, false, ""},
        {"progressive", FieldOrder::progressive, false, plan_of(whole, whole, false), false, false,
         ""},
        {"bottom first", FieldOrder::bottom_first, false, plan_of(whole, whole, false), true, false,
         "      Interlaced source, bottom field first: coded as interlaced frames, bottom field "
         "first"},
        {"top first", FieldOrder::top_first, false, plan_of(whole, whole, false), true, true,
         "      Interlaced source, top field first: coded as interlaced frames, top field first"},
        {"MPEG-1", FieldOrder::bottom_first, true, plan_of(whole, whole, false), false, false,
         "      Interlaced source, bottom field first: MPEG-1 has no fields, both fields are "
         "coded together"},
        {"scaled vertically", FieldOrder::top_first, false, plan_of({0, 0, 720, 576}, whole, true),
         false, false,
         "      Interlaced source, top field first: scaled vertically, both fields are coded "
         "together"},
        // Scaled across only: the lines stay where they are.
        {"scaled across", FieldOrder::top_first, false, plan_of({0, 0, 704, 480}, whole, true),
         true, true,
         "      Interlaced source, top field first: coded as interlaced frames, top field first"},
        // Moved down one line: the source's top field becomes the picture's bottom field.
        {"moved one line", FieldOrder::top_first, false,
         plan_of({0, 0, 720, 478}, {0, 1, 720, 478}, false), true, false,
         "      Interlaced source, top field first: coded as interlaced frames, bottom field "
         "first"},
        {"moved two lines", FieldOrder::bottom_first, false,
         plan_of({0, 0, 720, 476}, {0, 2, 720, 476}, false), true, false,
         "      Interlaced source, bottom field first: coded as interlaced frames, bottom field "
         "first"},
    };
    for (const Case& c : cases) {
        // The log line is compared as a whole string, including its six leading spaces, and each
        // failure is labelled with the case's description.
        const FieldCoding f = choose_field_coding(c.source, c.mpeg1, c.plan);
        EXPECT_EQ(f.interlaced, c.interlaced) << c.what;
        EXPECT_EQ(f.top_field_first, c.top_first) << c.what;
        EXPECT_EQ(f.log_line, c.log) << c.what;
    }
}

}  // namespace
}  // namespace zentrova
