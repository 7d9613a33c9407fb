#include "video/core/visited_positions.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

// Positions near the centre live in the bit square, far ones in the hash table: either way a
// position is new once and seen after, and no two positions are taken for each other.
TEST(VisitedPositions, EachPositionIsFirstOnceWhereverItLies) {
    struct Case {
        const char* name;
        int centre_x, centre_y;
    };
    const Case cases[] = {{"centred on zero", 0, 0}, {"centred off zero", -37, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisitedPositions<96> visited(c.centre_x, c.centre_y);
        // The square's edges (16 either side), just past them, and far away.
        const int offsets[] = {-40, -17, -16, -15, 0, 15, 16, 17, 40};
        for (int dy : offsets)
            for (int dx : offsets)
                EXPECT_TRUE(visited.first_visit(c.centre_x + dx, c.centre_y + dy))
                    << dx << "," << dy;
        for (int dy : offsets)
            for (int dx : offsets)
                EXPECT_FALSE(visited.first_visit(c.centre_x + dx, c.centre_y + dy))
                    << dx << "," << dy;
        // Positions that share a line word or a hash key's low bits with those held are new.
        EXPECT_TRUE(visited.first_visit(c.centre_x + 1, c.centre_y));
        EXPECT_TRUE(visited.first_visit(c.centre_x + 40, c.centre_y + 40 + 65536 / 2));
    }
}

// Past N far positions the table answers "new" again rather than failing: measured twice,
// which is harmless.
TEST(VisitedPositions, FullTableAnswersNew) {
    VisitedPositions<4> visited(0, 0);
    for (int n = 0; n < 4; ++n) EXPECT_TRUE(visited.first_visit(100 + n, 100));
    EXPECT_FALSE(visited.first_visit(101, 100));
    EXPECT_TRUE(visited.first_visit(200, 200));
    EXPECT_TRUE(visited.first_visit(200, 200));
    // The square keeps working whatever the table holds.
    EXPECT_TRUE(visited.first_visit(3, -3));
    EXPECT_FALSE(visited.first_visit(3, -3));
}

}  // namespace
}  // namespace zentrova
