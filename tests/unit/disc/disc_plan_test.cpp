#include <gtest/gtest.h>

#include "disc/disc_capacity.h"
#include "disc/dvd_image.h"

namespace zentrova {
namespace {

TEST(DiscCapacity, FilesFitUpToTheDiscAndTheMarginSaysByHowMuch) {
    struct Case {
        std::vector<uint64_t> files;
        DiscKind disc;
        bool fits;
        int64_t margin;
    };
    const uint64_t kept = 16ull << 20;
    const Case cases[] = {
        {{1'000'000'000, 2'000'000'000}, DiscKind::Dvd5, true, 1'700'000'000 - int64_t(kept)},
        {{4'700'000'000 - kept}, DiscKind::Dvd5, true, 0},
        {{4'700'000'000 - kept + 1}, DiscKind::Dvd5, false, -1},
        {{6'000'000'000}, DiscKind::Dvd9, true, 2'540'000'000 - int64_t(kept)},
        // Video CD: whole sectors of 2324 bytes, 150 before each track, 1200 for the rest.
        {{2324 * 1000, 1}, DiscKind::Vcd80, true, 360000 - (1000 + 150) - (1 + 150) - 1200},
        {{2324ull * (333000 - 1200 - 150)}, DiscKind::Vcd74, true, 0},
        {{2324ull * (333000 - 1200 - 150) + 1}, DiscKind::Vcd74, false, -1},
    };
    for (const Case& c : cases) {
        const CapacityCheck check = check_capacity(c.files, c.disc);
        EXPECT_EQ(check.fits, c.fits) << check.line;
        EXPECT_EQ(check.margin, c.margin) << check.line;
    }
    EXPECT_EQ(check_capacity({1'000'000'000}, DiscKind::Dvd5).line,
              "Total 1.02 GB (files 1.00 GB, 16.8 MB kept for the file system) of 4.70 GB, "
              "margin 3.68 GB");
}

TEST(ChapterPoints, EveryIntervalWithinTheFile) {
    EXPECT_EQ(parse_chapter_interval("5m"), 300);
    EXPECT_EQ(parse_chapter_interval("90s"), 90);
    EXPECT_EQ(parse_chapter_interval("1h"), 3600);
    EXPECT_EQ(parse_chapter_interval("10"), 600);  // minutes
    for (const char* bad : {"", "x", "5x", "-5m", "0", "5mm"})
        EXPECT_EQ(parse_chapter_interval(bad), 0) << bad;
    EXPECT_EQ(chapter_list(1000, 300), "0,0:05:00,0:10:00,0:15:00");
    EXPECT_EQ(chapter_list(600, 300), "0,0:05:00");  // no chapter at the very end
    EXPECT_EQ(chapter_list(1000, 0), "0");
    EXPECT_EQ(chapter_list(7300, 3600), "0,1:00:00,2:00:00");
}

}  // namespace
}  // namespace zentrova
