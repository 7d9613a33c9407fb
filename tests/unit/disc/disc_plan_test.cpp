/*
 * Checks the disc planning helpers against worked figures. check_capacity totals file sizes for a
 * disc kind and reports whether they fit, a signed margin and a summary line.
 * parse_chapter_interval and chapter_list turn an interval text into chapter times.
 * plan_video_rate picks a video bit rate from the programme length, audio rate and track count;
 * the DVD rate tests recompute the bytes each plan uses and require it to fill the disc to within
 * one kbit/s.
 */
#include <gtest/gtest.h>

#include "disc/bitrate_planner.h"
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
    // Every disc keeps back 16 MiB, 16 777 216 bytes, for the file system. The first DVD-5 margin
    // is therefore 4.7e9 - 3e9 - kept.
    const uint64_t kept = 16ull << 20;
    // A total exactly at capacity less the kept space fits with margin 0, and one more byte gives
    // margin -1. Video CD margins count sectors: 2 324 000 bytes are 1000 sectors, the single byte
    // still takes a whole one, and each of the two tracks adds 150.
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
    // Files of 1e9 bytes plus the 16 777 216 kept make 1.0168e9, shown as 1.02 GB. 4.7e9 less that
    // leaves 3.683e9, shown as 3.68 GB. Units are decimal, so the kept space reads 16.8 MB.
    EXPECT_EQ(check_capacity({1'000'000'000}, DiscKind::Dvd5).line,
              "Total 1.02 GB (files 1.00 GB, 16.8 MB kept for the file system) of 4.70 GB, "
              "margin 3.68 GB");
}

TEST(ChapterPoints, EveryIntervalWithinTheFile) {
    EXPECT_EQ(parse_chapter_interval("5m"), 300);
    EXPECT_EQ(parse_chapter_interval("90s"), 90);
    EXPECT_EQ(parse_chapter_interval("1h"), 3600);
    EXPECT_EQ(parse_chapter_interval("10"), 600);  // minutes
    // Empty text, an unknown or doubled unit, a sign and a zero interval all give 0.
    for (const char* bad : {"", "x", "5x", "-5m", "0", "5mm"})
        EXPECT_EQ(parse_chapter_interval(bad), 0) << bad;
    // Chapters start at 0 and step by the interval while the time stays below the length: 0, 300,
    // 600 and 900 s for a 1000 s file, printed as h:mm:ss after the first.
    EXPECT_EQ(chapter_list(1000, 300), "0,0:05:00,0:10:00,0:15:00");
    EXPECT_EQ(chapter_list(600, 300), "0,0:05:00");  // no chapter at the very end
    // An interval of 0 leaves only the chapter at the start.
    EXPECT_EQ(chapter_list(1000, 0), "0");
    EXPECT_EQ(chapter_list(7300, 3600), "0,1:00:00,2:00:00");
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// What a DVD plan uses of the disc: video, audio and navigation packs, plus the headers.
double dvd_bytes_used(const BitRatePlan& plan, int audio_kbps) {
    // The fixed term is 32.768 kbit/s, two 2048-byte packs a second. Dividing the byte total by
    // 0.98 adds about 2% on top of the payload.
    const double kbit_per_second = plan.video_kbps + audio_kbps + 2.0 * 2048 * 8 / 1000.0;
    return kbit_per_second * 1000.0 / 8.0 * plan.seconds / 0.98;
}

TEST(BitRatePlanner, DvdRateFillsTheDiscWithoutGoingOver) {
    struct Case {
        DiscKind disc;
        double minutes;
        int audio_kbps;
    };
    const Case cases[] = {
        {DiscKind::Dvd5, 70, 224}, {DiscKind::Dvd5, 120, 224}, {DiscKind::Dvd5, 120, 1536},
        {DiscKind::Dvd5, 180, 0},  {DiscKind::Dvd9, 120, 224}, {DiscKind::Dvd9, 240, 448},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << disc_capacity(c.disc).name << " " << c.minutes << " min");
        const BitRatePlan plan = plan_video_rate(c.disc, c.minutes * 60, c.audio_kbps, 3);
        ASSERT_TRUE(plan.fits) << plan.line;
        EXPECT_FALSE(plan.at_the_limit);
        // Room is the disc's bytes less the same 16 MiB that check_capacity keeps for the file
        // system.
        const double room = static_cast<double>(disc_capacity(c.disc).bytes - (16ull << 20));
        const double used = dvd_bytes_used(plan, c.audio_kbps);
        EXPECT_LE(used, room);
        // One kbit/s more would not fit... or nearly: the rate is rounded down.
        EXPECT_GT(used + c.minutes * 60 * 1000 / 8 / 0.98, room);
    }
    // Twice the disc, about twice the rate.
    const int32_t dvd5 = plan_video_rate(DiscKind::Dvd5, 240 * 60, 0, 1).video_kbps;
    const int32_t dvd9 = plan_video_rate(DiscKind::Dvd9, 240 * 60, 0, 1).video_kbps;
    // With no audio, the header term and the kept space are small beside either disc, so the rates
    // scale nearly as the capacities, 8.54 to 4.7 GB.
    EXPECT_NEAR(static_cast<double>(dvd9) / dvd5, 8.54 / 4.7, 0.02);
}

TEST(BitRatePlanner, DvdLimitsAndSourcesThatDoNotFit) {
    // A short programme gets the disc's ceiling: 9.8 Mbit/s video, or what the 10.08 Mbit/s
    // mux rate leaves beside LPCM audio.
    const BitRatePlan short_one = plan_video_rate(DiscKind::Dvd5, 10 * 60, 224, 1);
    // at_the_limit marks a rate set by the ceiling rather than by the disc's size; 9621.6 is
    // rounded down.
    EXPECT_TRUE(short_one.at_the_limit);
    EXPECT_EQ(short_one.video_kbps, 9621);  // 10080 * 0.98 - 224 - 32.8
    // With no audio the mux rate would allow 9845.6, so the 9800 video ceiling applies instead.
    EXPECT_EQ(plan_video_rate(DiscKind::Dvd5, 10 * 60, 0, 1).video_kbps, 9800);
    // LPCM at 1536 kbit/s: 9878.4 - 1536 - 32.768 = 8309.6, rounded down.
    EXPECT_EQ(plan_video_rate(DiscKind::Dvd5, 10 * 60, 1536, 1).video_kbps, 8309);
    // Ten hours leave less than a watchable rate.
    const BitRatePlan long_one = plan_video_rate(DiscKind::Dvd5, 10 * 3600, 224, 1);
    EXPECT_FALSE(long_one.fits);
    // A failing plan still reports the rate it computed, here below the lowest DVD rate, along
    // with a message.
    EXPECT_LT(long_one.video_kbps, kLowestDvdVideoKbps);
    EXPECT_NE(long_one.line.find("do not fit"), std::string::npos) << long_one.line;
}

// Video CD video is 1150 in every case, and only the sectors needed decide whether a plan fits;
// twenty tracks add nineteen more 150-sector gaps than one.
TEST(BitRatePlanner, VideoCdRatesAreFixedAndTheLengthDecides) {
    struct Case {
        DiscKind disc;
        double minutes;
        size_t tracks;
        bool fits;
    };
    const Case cases[] = {
        {DiscKind::Vcd74, 70, 1, true},     {DiscKind::Vcd74, 74, 1, false},
        {DiscKind::Vcd80, 73.5, 1, true},   {DiscKind::Vcd80, 79.5, 1, true},
        {DiscKind::Vcd80, 79.5, 20, false},  // every track's gap counts
    };
    for (const Case& c : cases) {
        const BitRatePlan plan = plan_video_rate(c.disc, c.minutes * 60, 224, c.tracks);
        EXPECT_EQ(plan.fits, c.fits) << plan.line;
        EXPECT_EQ(plan.video_kbps, 1150);
    }
}

}  // namespace
}  // namespace zentrova
