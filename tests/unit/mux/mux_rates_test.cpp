/*
 * Checks compute_mux_rates and default_start_delay against hand-worked figures. Each test builds
 * EncodingSettings with mux_settings_for and describes its streams with the two helpers below. It
 * then reads the MuxRates fields: byte rates per stream, the mux rate in units of 50 bytes/s,
 * whole sectors per second and one sector's length in 27 MHz ticks. The last test passes those
 * rates on to default_start_delay, so that function works from an already computed MuxRates.
 */
#include <gtest/gtest.h>

#include "mux/mux_rates.h"
#include "support/mux/mux_test_support.h"

namespace zentrova::testing {
namespace {

// A header bit_rate of n counts as n x 50 bytes/s in compute_mux_rates, so 2875 gives 143750
// bytes/s, i.e. 1 150 000 bit/s. computed defaults to 0 and is used only in the cases
// VideoRateChoices shows.
VideoStreamInfo video_at(uint32_t bit_rate, uint32_t computed = 0) {
    VideoStreamInfo info;
    info.bit_rate = bit_rate;
    info.computed_bit_rate = computed;
    return info;
}

// Layer II audio; bitrate_index 11 comes out as 28000 bytes/s (224 kbit/s), as AudioRates
// confirms.
AudioStreamInfo layer2_at(uint32_t bitrate_index) {
    AudioStreamInfo info;
    info.layer = 2;
    info.bitrate_index = bitrate_index;
    return info;
}

TEST(MuxRates, Mpeg1WorkedExample) {
    // 1 150 000 bit/s CBR video and 224 kbit/s Layer II audio.
    const EncodingSettings settings = mux_settings_for(SystemType::Mpeg1);
    const VideoStreamInfo video = video_at(2875);
    const AudioStreamInfo audio = layer2_at(11);
    const MuxRates rates = compute_mux_rates(settings, &video, &audio);
    // 143750 bytes/s of video plus 28000 of audio.
    EXPECT_DOUBLE_EQ(rates.video_rate + rates.audio_rate, 171750.0);
    EXPECT_EQ(rates.computed_mux_rate, 3487u);
    EXPECT_EQ(rates.mux_rate, 3487u);  // 174 350 bytes/s
    EXPECT_EQ(rates.sectors_per_second, 85u);
    // 27e6 ticks / 85 sectors.
    EXPECT_NEAR(rates.sector_time, 317647.06, 0.01);
    EXPECT_FALSE(rates.fixed_rate_too_low);
}

// Video CD keeps its mux rate of 3528 (176 400 bytes/s) although these streams need only 3487, and
// its 75 sectors a second make each one 27e6 / 75 = 360 000 ticks.
TEST(MuxRates, VcdSectorTimeIsOneSeventyFifthOfASecond) {
    const EncodingSettings settings = mux_settings_for(SystemType::Vcd);
    const VideoStreamInfo video = video_at(2875);
    const AudioStreamInfo audio = layer2_at(11);
    const MuxRates rates = compute_mux_rates(settings, &video, &audio);
    EXPECT_EQ(rates.mux_rate, 3528u);
    EXPECT_EQ(rates.sectors_per_second, 75u);
    EXPECT_DOUBLE_EQ(rates.sector_time, 360000.0);
    // 0.4 s is 10.8e6 ticks, so the Video CD settings must carry 30 start-delay sectors.
    EXPECT_DOUBLE_EQ(settings.mux_start_delay_sectors * rates.sector_time, 0.4 * 27e6);
}

// With the same video and no audio (nullptr), each system type yields its own max_payload and
// min_payload pair.
TEST(MuxRates, PayloadSizesPerSystem) {
    struct Case {
        SystemType type;
        uint32_t max;
        uint32_t min;
    } cases[] = {
        {SystemType::Mpeg1, 2018, 2023},
        {SystemType::Vcd, 2294, 2279},
        {SystemType::Mpeg2, 2012, 2017},
        {SystemType::Dvd, 2012, 2017},
    };
    for (const Case& c : cases) {
        const VideoStreamInfo video = video_at(2875);
        const MuxRates rates = compute_mux_rates(mux_settings_for(c.type), &video, nullptr);
        EXPECT_EQ(rates.max_payload, c.max);
        EXPECT_EQ(rates.min_payload, c.min);
    }
}

// The VBR case adds 143750 / 4 = 35937.5, truncated to 35937; a fixed mux rate suppresses that
// addition. With mux_vbr set, the header rate gives way to the measured 1000 x 50 = 50000, and no
// quarter is added even though a VBR request is also set.
TEST(MuxRates, VideoRateChoices) {
    struct Case {
        std::string name;
        int mux_vbr;
        int vbr_requested;
        int rate_fixed;
        uint32_t bit_rate;
        uint32_t computed;
        double expected;
    } cases[] = {
        {"header rate", 0, 0, 0, 2875, 1000, 143750},
        {"computed when header says 0", 0, 0, 0, 0, 1000, 50000},
        {"VBR request adds a quarter", 0, 1, 0, 2875, 1000, 143750 + 35937},
        {"not with a fixed rate", 0, 1, 3528, 2875, 1000, 143750},
        {"VBR video uses the measured rate", 1, 1, 0, 0x3FFFF, 1000, 50000},
    };
    for (const Case& c : cases) {
        EncodingSettings settings = mux_settings_for(SystemType::Mpeg1);
        settings.mux_vbr = c.mux_vbr;
        settings.vbr_requested = c.vbr_requested;
        settings.mux_rate_fixed = c.rate_fixed;
        const VideoStreamInfo video = video_at(c.bit_rate, c.computed);
        EXPECT_DOUBLE_EQ(compute_mux_rates(settings, &video, nullptr).video_rate, c.expected)
            << c.name;
    }
}

TEST(MuxRates, AudioRates) {
    const EncodingSettings settings = mux_settings_for(SystemType::Dvd);
    AudioStreamInfo ac3;
    ac3.layer = 0;
    ac3.bitrate_index = 192;  // AC-3 keeps kbit/s here
    EXPECT_DOUBLE_EQ(compute_mux_rates(settings, nullptr, &ac3).audio_rate, 192 * 128.0);
    const AudioStreamInfo mp2 = layer2_at(11);
    EXPECT_DOUBLE_EQ(compute_mux_rates(settings, nullptr, &mp2).audio_rate, 28000.0);
}

// A fixed rate lower than the streams need is kept as the mux rate rather than raised, and
// fixed_rate_too_low reports it.
TEST(MuxRates, FixedRateBelowTheComputedOneIsKeptAndFlagged) {
    EncodingSettings settings = mux_settings_for(SystemType::Mpeg1);
    settings.mux_rate_fixed = 3000;
    const VideoStreamInfo video = video_at(2875);
    const AudioStreamInfo audio = layer2_at(11);
    const MuxRates rates = compute_mux_rates(settings, &video, &audio);
    EXPECT_EQ(rates.mux_rate, 3000u);
    EXPECT_EQ(rates.computed_mux_rate, 3487u);
    EXPECT_TRUE(rates.fixed_rate_too_low);
}

// 1 x 50 = 50 bytes/s is far less than one sector a second, yet sectors_per_second stays at least
// 1, so sector_time is at most one second of ticks and stays finite.
TEST(MuxRates, TinyStatedRateStillGivesAFiniteClock) {
    const VideoStreamInfo video = video_at(1);
    const MuxRates rates = compute_mux_rates(mux_settings_for(SystemType::Mpeg1), &video, nullptr);
    EXPECT_GE(rates.sectors_per_second, 1u);
    EXPECT_LE(rates.sector_time, 27e6);
}

// default_start_delay returns 27 MHz ticks as a whole number of sector_time; its second argument
// is the count of start sectors, and the last two are the unit sizes the comment below divides by
// the payloads.
TEST(MuxRates, DefaultStartDelayCoversTheFirstUnits) {
    const VideoStreamInfo video = video_at(2875);
    const AudioStreamInfo audio = layer2_at(11);
    const MuxRates rates = compute_mux_rates(mux_settings_for(SystemType::Mpeg1), &video, &audio);
    // 731 / 2023 + 30000 / 2018 = 15.23 -> 16 sectors for the units, one start sector, one
    // for the last sector to arrive: 18. The 28 000 bytes/s of 224 kbit/s audio take
    // 28000 / (85 x 2023) = 16.28 % of the 85 sectors a second meanwhile:
    // 18 / 0.8372 = 21.5 -> 22 sectors.
    EXPECT_NEAR(default_start_delay(rates, 1, 731, 30000), 22 * 317647.06, 1.0);
    // Video CD's two start sectors: 19 / 0.8372 = 22.7 -> 23.
    EXPECT_NEAR(default_start_delay(rates, 2, 731, 30000), 23 * 317647.06, 1.0);
}

}  // namespace
}  // namespace zentrova::testing
