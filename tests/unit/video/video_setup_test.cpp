/*
 * Tests the video set-up checks and the derivation that fills VideoSetup. Each table starts from a
 * base that passes, changes one or two fields, and expects the exact text the checker returns, so
 * each case pins which rule fires first for that input. derive_video_setup is checked for what it
 * writes back into the settings (GOP length, constrained flag, MPEG-1 flags, display size), for
 * what it puts in VideoSetup, and for whether it reports through the reporter as errors or as log
 * warnings.
 */
#include <gtest/gtest.h>

#include <functional>

#include "video/video_setup.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

using test::preset_settings;
using test::RecordingReporter;

// Takes the settings by value and returns a resized copy, so one preset can seed several bases.
EncodingSettings sized(EncodingSettings s, int w, int h) {
    s.horizontal_size = w;
    s.vertical_size = h;
    return s;
}

TEST(VideoSetup, RangeChecksInOrder) {
    // Both bases use frame rate index 3. mpeg1 is 352 x 240 at 1150 kbit/s; mpeg2 is 720 x 480 at
    // 8 Mbit/s with MPEG-2 slot 4.
    const EncodingSettings mpeg1 =
        sized(preset_settings(SystemType::Mpeg1, 3, 1150, false, 29.97f), 352, 240);
    const EncodingSettings mpeg2 =
        sized(preset_settings(SystemType::Mpeg2, 3, 8000, false, 29.97f, 4), 720, 480);
    struct Case {
        const EncodingSettings* base;
        std::function<void(EncodingSettings&)> change;
        const char* text;
    };
    // Limits marked MPEG-1 are tried on the MPEG-1 base, e.g. a vbv_buffer_size of 1024. The
    // general limits are tried on whichever base the case names.
    const Case cases[] = {
        {&mpeg1, [](EncodingSettings& s) { s.horizontal_size = 4097; },
         "horizontal_size must be less than 4096 (MPEG-1)"},
        {&mpeg1, [](EncodingSettings& s) { s.horizontal_size = 351; },
         "horizontal_size must be a even (4:2:0 / 4:2:2)"},
        {&mpeg1, [](EncodingSettings& s) { s.vertical_size = 4098; },
         "vertical size must be less than 4096 (MPEG-1)"},
        {&mpeg1, [](EncodingSettings& s) { s.vertical_size = 239; },
         "vertical_size must be a even (4:2:0)"},
        {&mpeg1, [](EncodingSettings& s) { s.aspect_ratio_information = 15; },
         "pel_aspect_ratio must be between 1 and 14 (MPEG-1)"},
        {&mpeg2, [](EncodingSettings& s) { s.aspect_ratio_information = 5; },
         "aspect_ratio_information must be 1, 2, 3 or 4"},
        {&mpeg2, [](EncodingSettings& s) { s.bit_rate = 0; }, "bit_rate must be positive"},
        {&mpeg2, [](EncodingSettings& s) { s.bit_rate = 429496729201.0; },
         "bit_rate must be less than 429 Gbit/s"},
        {&mpeg1, [](EncodingSettings& s) { s.bit_rate = 104857201.0; },
         "bit_rate must be less than 104 Mbit/s (MPEG-1)"},
        {&mpeg2, [](EncodingSettings& s) { s.vbv_buffer_size = 0; },
         "vbv_buffer_size must be in range 1..(2^18-1)"},
        {&mpeg1, [](EncodingSettings& s) { s.vbv_buffer_size = 1024; },
         "vbv_buffer_size must be less than 1024 (MPEG-1)"},
        {&mpeg2, [](EncodingSettings& s) { s.chroma_format = 4; },
         "chroma_format must be in range 1...3"},
        {&mpeg2, [](EncodingSettings& s) { s.video_format = 5; },
         "video_format must be in range 0...4"},
        {&mpeg2, [](EncodingSettings& s) { s.color_primaries = 3; },
         "color_primaries must be in range 1...2 or 4...7"},
        {&mpeg2, [](EncodingSettings& s) { s.transfer_characteristics = 8; },
         "transfer_characteristics must be in range 1...2 or 4...7"},
        {&mpeg2, [](EncodingSettings& s) { s.matrix_coefficients = 0; },
         "matrix_coefficients must be in range 1...2 or 4...7"},
        {&mpeg2, [](EncodingSettings& s) { s.display_horizontal_size = 16384; },
         "display_horizontal_size must be in range 0...16383"},
        {&mpeg2, [](EncodingSettings& s) { s.display_vertical_size = -1; },
         "display_vertical_size must be in range 0...16383"},
        {&mpeg2, [](EncodingSettings& s) { s.intra_dc_precision = 4; },
         "intra_dc_precision must be in range 0...3"},
    };
    // Both bases must pass before any case runs; otherwise a case could be reporting a fault in
    // its base.
    EXPECT_EQ(check_video_ranges(mpeg1), "");
    EXPECT_EQ(check_video_ranges(mpeg2), "");
    for (const Case& c : cases) {
        EncodingSettings s = *c.base;
        c.change(s);
        EXPECT_EQ(check_video_ranges(s), c.text);
    }
    // A variable-rate stream may state no bit rate.
    EncodingSettings vbr = mpeg2;
    vbr.constant_bit_rate = 0;
    vbr.bit_rate = 0;
    EXPECT_EQ(check_video_ranges(vbr), "");
}

TEST(VideoSetup, SourcePictureSize) {
    // The opening check rejects 0, sizes above 16383, and exact multiples of 4096 such as 4096 and
    // 8192, while 4097 passes.
    EXPECT_EQ(check_source_picture_size(4096, 480),
              "horizontal_size must not be a multiple of 4096");
    EXPECT_EQ(check_source_picture_size(4097, 480), "");
    EXPECT_EQ(check_source_picture_size(0, 480), "horizontal_size must be between 1 and 16383");
    EXPECT_EQ(check_source_picture_size(720, 16384), "vertical_size must be between 1 and 16383");
    EXPECT_EQ(check_source_picture_size(720, 8192), "vertical_size must not be a multiple of 4096");
    // 4097 wide passes the opening but not MPEG-1.
    EncodingSettings s =
        sized(preset_settings(SystemType::Mpeg1, 3, 1150, false, 29.97f), 4098, 480);
    EXPECT_EQ(check_video_ranges(s), "horizontal_size must be less than 4096 (MPEG-1)");
}

TEST(VideoSetup, ProfileAndLevelChecks) {
    // Slot 6 gives profile 4, level 8 and vbv_buffer_size 112, at 720 x 480, 8 Mbit/s and frame
    // rate code 4.
    const EncodingSettings base =
        sized(preset_settings(SystemType::Mpeg2, 3, 8000, false, 29.97f, 6), 720, 480);
    // Motion data for M = 3 is passed in so the level check can read the f_codes; only the last
    // case changes it.
    const auto motion = init_motion_data(3);
    struct Case {
        std::function<void(EncodingSettings&)> change;
        const char* text;
    };
    const Case cases[] = {
        {[](EncodingSettings& s) { s.profile = 16; }, "profile must be between 0 and 15"},
        {[](EncodingSettings& s) { s.level = -1; }, "level must be between 0 and 15"},
        {[](EncodingSettings& s) { s.profile = 8; }, "profile uses a reserved value"},
        {[](EncodingSettings& s) { s.profile = 2; },
         "This encoder currently generates no scalable bitstreams"},
        {[](EncodingSettings& s) { s.profile = 0; }, "undefined Profile"},
        {[](EncodingSettings& s) { s.level = 9; }, "undefined Level"},
        {[](EncodingSettings& s) {
             // Profile 5 with level 10 and profile 1 with level 10 are rejected as combinations,
             // although profile 5, profile 1 and level 10 each pass those checks with the base's
             // other value.
             s.profile = 5;
             s.level = 10;
         },
         "undefined profile@level combination"},
        {[](EncodingSettings& s) {
             s.profile = 1;
             s.level = 10;
         },
         "undefined profile@level combination"},
        {[](EncodingSettings& s) { s.profile = 5; }, "Simple Profile does not allow B pictures"},
        {[](EncodingSettings& s) {
             // The base's profile 4 rejects 4:2:2, as the next case shows, while profile 1 accepts
             // it but not chroma_format 3.
             s.profile = 1;
             s.chroma_format = 3;
         },
         "chroma format must be 4:2:0 or 4:2:2 in High Profile"},
        {[](EncodingSettings& s) { s.chroma_format = 2; },
         "chroma format must be 4:2:0 in specified Profile"},
        {[](EncodingSettings& s) {
             s.repeat_first_field = 1;
             s.frame_rate_code = 2;
         },
         "repeat_first_first must be zero"},
        {[](EncodingSettings& s) { s.intra_dc_precision = 3; },
         "11 bit DC precision only allowed in High Profile"},
        {[](EncodingSettings& s) { s.frame_rate_code = 6; },
         "Picture rate greater than permitted in specified Level"},
        {[](EncodingSettings& s) { s.horizontal_size = 722; },
         "Horizontal size is greater than permitted in specified Level"},
        {[](EncodingSettings& s) { s.vertical_size = 578; },
         "Vertical size is greater than permitted in specified Level"},
        {[](EncodingSettings& s) { s.bit_rate = 15000001.0; },
         "bit rate is greater than permitted in specified Level"},
        {[](EncodingSettings& s) { s.vbv_buffer_size = 113; },
         "vbv_buffer_size exceeds High Level limit"},
    };
    // One reporter serves every case; only the returned text is checked.
    RecordingReporter reporter;
    EXPECT_EQ(check_profile_and_level(base, 30000.0 / 1001.0, motion, reporter), "");
    for (const Case& c : cases) {
        EncodingSettings s = base;
        c.change(s);
        EXPECT_EQ(check_profile_and_level(s, 30000.0 / 1001.0, motion, reporter), c.text);
    }
    // High profile allows 4:2:2; Low level limits the forward f_code of P pictures to 7.
    EncodingSettings high = base;
    high.profile = 1;
    high.chroma_format = 2;
    EXPECT_EQ(check_profile_and_level(high, 29.97, motion, reporter), "");
    auto big_f = motion;
    big_f[0].forward_hor_f_code = 8;
    // The low-level case also lowers size, rate and vbv_buffer_size to 352 x 240, 4 Mbit/s and 29,
    // so that only the forward f_code of 8 breaks that level's limit.
    EncodingSettings low = sized(base, 352, 240);
    low.level = 10;
    low.bit_rate = 4000000;
    low.vbv_buffer_size = 29;
    EXPECT_EQ(check_profile_and_level(low, 29.97, big_f, reporter),
              "forward horizontal f_code greater than permitted in specified Level");
}

TEST(VideoSetup, SampleRateIsOnlyAWarning) {
    // 720 x 576 at 29.97 fps is about 12.4 million luma samples a second, above what level 8
    // allows, yet derive_video_setup still returns true.
    EncodingSettings s = sized(preset_settings(SystemType::Dvd, 3, 8000, false, 29.97f), 720, 576);
    RecordingReporter reporter;
    VideoSetup out;
    // SourceFacts holds the source's frame count and frame rate, here 100 frames at 29.97 fps.
    ASSERT_TRUE(derive_video_setup(s, SourceFacts{100, 29.97f}, out, reporter));
    // The job goes on, so it is a warning line in the log, not an error.
    EXPECT_TRUE(reporter.errors.empty());
    ASSERT_EQ(reporter.logs.size(), 1u);
    EXPECT_EQ(reporter.logs[0],
              "      warning: Sample rate is greater than permitted in specified Level");
}

TEST(VideoSetup, GopLengthRules) {
    struct Case {
        SystemType system;
        int frame_rate_index;
        float source_fps;
        int expected_n;
    };
    const Case cases[] = {
        {SystemType::Mpeg1, 2, 25.0f, 12},   // 25 fps target
        {SystemType::Mpeg1, 3, 29.97f, 15},  // 29.97 keeps the preset's 15
        {SystemType::Vcd, 3, 15.0f, 12},     // slow source
        {SystemType::Mpeg1, 4, 30.0f, 15},  {SystemType::Mpeg1, 0, 23.976f, 12},  // 23.976 target
    };
    for (const Case& c : cases) {
        EncodingSettings s = sized(
            preset_settings(c.system, c.frame_rate_index, 1150, false, c.source_fps), 352, 240);
        RecordingReporter reporter;
        VideoSetup out;
        // derive_video_setup rewrites gop_size_n in the settings it is given, so each case checks
        // s after the call.
        ASSERT_TRUE(derive_video_setup(s, SourceFacts{100, c.source_fps}, out, reporter));
        EXPECT_EQ(s.gop_size_n, c.expected_n);
    }
    EncodingSettings bad =
        sized(preset_settings(SystemType::Mpeg1, 4, 1150, false, 30.0f), 352, 240);
    bad.gop_size_n = 14;
    RecordingReporter reporter;
    VideoSetup out;
    // A rejected N makes derive_video_setup return false with an error. 14 is not a multiple of
    // the preset's M of 3, while 0 fails the positive check with its own text. reporter and out
    // are reused for both calls.
    EXPECT_FALSE(derive_video_setup(bad, SourceFacts{100, 30.0f}, out, reporter));
    EXPECT_EQ(reporter.errors.back(), "N must be an integer multiple of M");
    bad.gop_size_n = 0;
    EXPECT_FALSE(derive_video_setup(bad, SourceFacts{100, 30.0f}, out, reporter));
    EXPECT_EQ(reporter.errors.back(), "N must be positive");
}

TEST(VideoSetup, ConstrainedParametersDemotion) {
    struct Case {
        int w, h, frame_rate_index;
        int expected_flag;
    };
    // The flag is cleared without an error once a limit is passed. 352 x 288 is 22 x 18 = 396
    // macroblocks, or 9900 a second at 25 fps, which keeps the flag. At 29.97 fps that rises to
    // about 11868 and at 30 fps to 11880, so both clear it. 352 x 240 is 330 macroblocks, about
    // 9890 a second at 29.97 fps, which keeps it. 784 is wider than 768.
    const Case cases[] = {
        {352, 288, 2, 1},                    // 396 macroblocks, 9900 per second
        {352, 288, 3, 0},                    // 29.97 fps: more than 9900
        {352, 240, 3, 1}, {784, 144, 2, 0},  // wider than 768
        {352, 288, 4, 0},
    };
    for (const Case& c : cases) {
        // Only the frame rate index sets the target; the source is given as 25 fps in every case.
        EncodingSettings s = sized(
            preset_settings(SystemType::Mpeg1, c.frame_rate_index, 1150, false, 25.0f), c.w, c.h);
        RecordingReporter reporter;
        VideoSetup out;
        ASSERT_TRUE(derive_video_setup(s, SourceFacts{100, 25.0f}, out, reporter));
        EXPECT_EQ(s.constrained_parameters_flag, c.expected_flag) << c.w << "x" << c.h;
        EXPECT_TRUE(reporter.errors.empty());
    }
}

TEST(VideoSetup, DerivedStateAndRelationalRules) {
    // 600 frames at 15 fps to 29.97 with conversion on.
    EncodingSettings s =
        sized(preset_settings(SystemType::Mpeg2, 3, 8000, false, 15.0f, 4), 350, 240);
    s.horizontal_size = 350;
    RecordingReporter reporter;
    VideoSetup out;
    ASSERT_TRUE(derive_video_setup(s, SourceFacts{600, 15.0f}, out, reporter));
    // 600 source frames at 15 fps become 1198 frames at the 29.97 fps target, roughly twice as
    // many. The 350-pixel width is coded as 352, the next multiple of 16.
    EXPECT_EQ(out.frame_count, 1198);
    EXPECT_EQ(out.geometry.coded_width, 352);
    EXPECT_EQ(s.display_horizontal_size, 350);  // the picture, not its padding
    EXPECT_EQ(s.frame_pred_frame_dct[0], 1);    // progressive frames
    EXPECT_EQ(s.frame_pred_frame_dct[2], 1);
    EXPECT_EQ(s.constrained_parameters_flag, 0);
    EXPECT_EQ(s.gop_size_n, 12);
    // The motion sets keep their ranges: 11 fits f_code 2 ((4 << 2) - 1 = 15), 7 fits f_code 1.
    ASSERT_EQ(out.motion.size(), 3u);
    EXPECT_EQ(out.motion[0].forward_search_x, 11);
    EXPECT_EQ(out.motion[1].forward_search_x, 3);
    EXPECT_EQ(out.motion[1].backward_search_x, 7);
    EXPECT_EQ(out.motion[2].forward_search_y, 7);

    // MPEG-1 forces its own flags whatever the settings say.
    EncodingSettings m1 =
        sized(preset_settings(SystemType::Mpeg1, 4, 1150, false, 30.0f), 352, 240);
    m1.q_scale_type = {1, 1, 1};
    m1.intra_dc_precision = 2;
    m1.chroma_format = 2;
    // out and reporter are reused, and out is overwritten. The MPEG-1 derivation resets
    // q_scale_type, intra_dc_precision and chroma_format to 0, 0 and 1.
    ASSERT_TRUE(derive_video_setup(m1, SourceFacts{10, 30.0f}, out, reporter));
    EXPECT_EQ(m1.q_scale_type[1], 0);
    EXPECT_EQ(m1.intra_dc_precision, 0);
    EXPECT_EQ(m1.chroma_format, 1);
    // 10 frames from a 30 fps source into a 30 fps target keep their count and give a rate ratio
    // of 1.
    EXPECT_EQ(out.frame_count, 10);
    EXPECT_FLOAT_EQ(out.rate_ratio, 1.0f);
}

}  // namespace
}  // namespace zentrova
