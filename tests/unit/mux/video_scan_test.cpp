/*
 * Runs scan_video over synthetic MPEG video and checks three results: the access units it writes
 * to a units file, the timing it gives them and the VideoStreamInfo it fills. The scan helper
 * writes the bytes to a scratch directory, runs the scan, then reads the units file back through
 * AccessUnitFile, so each test sees what a later reader of that file would see. The synthetic
 * writer reports where each picture and each unit starts, and the tests use those offsets to
 * predict unit lengths. Times are 27 MHz ticks, compared to within 300, one 90 kHz step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "mux/access_unit_file.h"
#include "mux/video_scan.h"
#include "support/mux/mux_test_support.h"
#include "support/mux/synthetic_streams.h"

namespace zentrova::testing {
namespace {

// Everything one scan yields, including the reporter that holds its log and error lines.
struct ScanResult {
    bool ok = false;
    VideoStreamInfo info;
    double start_delay = 0;
    uint32_t unit_count = 0;
    std::vector<VideoAccessUnit> units;
    RecordingReporter reporter;
    bool units_file_exists = false;
};

// The scratch directory lasts only for this call, so the units file is read back here before it
// goes; if the file cannot be opened, units stays empty.
ScanResult scan(const std::vector<uint8_t>& bytes, const EncodingSettings& settings) {
    ScratchDir dir;
    write_file(dir.path("video.m2v"), bytes);
    ScanResult result;
    AbortFlag abort{0};
    const MuxContext context{settings, result.reporter, abort};
    result.ok = scan_video(context, dir.path("video.m2v"), dir.path("units"), result.info,
                           result.start_delay, result.unit_count, bytes.size());
    result.units_file_exists = std::filesystem::exists(dir.path("units"));
    AccessUnitFile file;
    if (file.open(dir.path("units")))
        while (auto unit = file.read_video()) result.units.push_back(*unit);
    return result;
}

// One frame at 25 fps: 1 080 000 ticks.
constexpr double kFrame25 = 27000000.0 / 25.0;

TEST(VideoScan, CutsUnitsAtPictureStartsAndTimesThemInCodingOrder) {
    VideoRecipe recipe;  // MPEG-1, 25 fps, N 12, M 3, two GOPs
    const WrittenVideo video = make_video_stream(recipe);
    const ScanResult result = scan(video.bytes, mux_settings_for(SystemType::Mpeg1));
    ASSERT_TRUE(result.ok) << (result.reporter.errors.empty() ? "" : result.reporter.errors[0]);
    ASSERT_EQ(result.units.size(), video.pictures.size());
    EXPECT_EQ(result.unit_count, result.units.size());
    EXPECT_EQ(result.reporter.logs, std::vector<std::string>{"      Scanning video..."});

    // Without I-picture marking, headers before a picture stay with the unit before it.
    uint64_t total = 0;
    for (size_t i = 0; i < result.units.size(); ++i) {
        // A unit runs up to the next picture's start, and the last one runs to the end of the
        // file; the first starts at byte 0 and so also holds the headers before the first picture.
        const uint64_t end = i + 1 < video.pictures.size() ? video.pictures[i + 1].picture_offset
                                                           : video.bytes.size();
        const uint64_t begin = i == 0 ? 0 : video.pictures[i].picture_offset;
        EXPECT_EQ(result.units[i].length, end - begin) << "unit " << i;
        EXPECT_EQ(coded_value(result.units[i].picture_type), video.pictures[i].type);
        total += result.units[i].length;
    }
    EXPECT_EQ(total, video.bytes.size());  // the end code belongs to the last unit
    EXPECT_EQ(result.info.stream_length, video.bytes.size());

    // I P B B: DTS counts coding order; the first I is shown one frame in.
    EXPECT_DOUBLE_EQ(result.units[0].dts.to_ticks(), 0.0);
    EXPECT_NEAR(result.units[0].pts.to_ticks(), kFrame25, 300);
    // P3 is coded second but shown at frame 3, plus the one-frame offset every PTS carries.
    EXPECT_NEAR(result.units[1].pts.to_ticks(), 4 * kFrame25, 300);  // P3
    EXPECT_NEAR(result.units[2].pts.to_ticks(), 2 * kFrame25, 300);  // B1
    EXPECT_NEAR(result.units[12].dts.to_ticks(), 12 * kFrame25, 300);
    EXPECT_NEAR(result.units[12].pts.to_ticks(), 13 * kFrame25, 300);  // second GOP's I
    // start_delay equals that one-frame offset of the first PTS.
    EXPECT_NEAR(result.start_delay, kFrame25, 1e-6);

    EXPECT_EQ(result.info.pictures, 24u);
    EXPECT_EQ(result.info.groups_of_pictures, 2u);
    EXPECT_EQ(result.info.sequence_headers, 2u);
    EXPECT_EQ(result.info.sequence_end_codes, 1u);
    // The three counts add up to the 24 pictures.
    EXPECT_EQ(result.info.pictures_by_type[0], 2u);
    EXPECT_EQ(result.info.pictures_by_type[1], 8u);
    EXPECT_EQ(result.info.pictures_by_type[2], 14u);
    EXPECT_EQ(result.info.horizontal_size, 352u);
    EXPECT_EQ(result.info.vertical_size, 288u);
    EXPECT_EQ(result.info.frame_rate_code, 3u);
    EXPECT_EQ(result.info.bit_rate, 2875u);
    // The stream's bits over its 24 pictures at 25 per second, rounded up to whole 10 kbit/s
    // and stated in units of 400 bit/s (25 units per 10 kbit/s).
    const uint64_t bits_per_second_times_24 = video.bytes.size() * 8 * 25;
    // For example, 100 000 bytes give 20 000 000 / 240 000 = 83.3. That rounds up to 84 tens of
    // kbit/s, which is 2100 units.
    const uint64_t tens_of_kbits = (bits_per_second_times_24 + 24 * 10000 - 1) / (24 * 10000);
    EXPECT_EQ(result.info.computed_bit_rate, tens_of_kbits * 25);
}

// Under the DVD settings, units are cut at unit_offset, where the headers before an I-picture
// begin, instead of at the picture start.
TEST(VideoScan, IPictureMarkingGivesSequenceAndGopHeadersToTheIPicture) {
    VideoRecipe recipe;
    recipe.mpeg2 = true;
    const WrittenVideo video = make_video_stream(recipe);
    const ScanResult result = scan(video.bytes, mux_settings_for(SystemType::Dvd));
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.units.size(), video.pictures.size());
    for (size_t i = 0; i < result.units.size(); ++i) {
        const uint64_t end =
            i + 1 < video.pictures.size() ? video.pictures[i + 1].unit_offset : video.bytes.size();
        EXPECT_EQ(result.units[i].length, end - video.pictures[i].unit_offset) << "unit " << i;
    }
    // The sequence header at byte 0 opens the first I-picture's unit.
    EXPECT_EQ(video.pictures[0].unit_offset, 0u);
    // The second GOP's headers sit before its I-picture, so that unit starts before the picture
    // does.
    EXPECT_GT(video.pictures[12].picture_offset, video.pictures[12].unit_offset);
    EXPECT_EQ(result.units[0].pts.ext, 0u);  // whole frames at 25 fps
}

// video_frame_period returns seconds, and the second unit's DTS must equal one period in ticks.
// For a 15 fps source flagged below 23.5, the source's own period wins unless below_30 is also
// set.
TEST(VideoScan, FramePeriodFollowsTheFrameRateCodeOrTheSlowSource) {
    struct Case {
        uint32_t frame_rate_code;
        float source_rate;
        int below_23_5;
        int below_30;
        double expected_period;
    } cases[] = {
        {3, 25.0f, 0, 0, 0.04},           {0, 25.0f, 0, 0, 0.04},  // code 0 is timed at 25 fps
        {9, 25.0f, 0, 0, 0.04},           {5, 30.0f, 0, 0, 1.0 / 30.0},
        {1, 15.0f, 1, 0, 1.0 / 15.0},      // slow MPEG-1 source keeps its own rate
        {1, 15.0f, 1, 1, 1001.0 / 24000},  // MPEG-2 rule: the coded rate holds
    };
    for (const Case& c : cases) {
        VideoRecipe recipe;
        recipe.frame_rate_code = c.frame_rate_code;
        recipe.gop_count = 1;
        EncodingSettings settings = mux_settings_for(SystemType::Mpeg1);
        settings.source_frame_rate = c.source_rate;
        settings.source_rate_below_23_5 = c.below_23_5;
        settings.source_rate_below_30 = c.below_30;
        EXPECT_DOUBLE_EQ(video_frame_period(settings, c.frame_rate_code), c.expected_period);
        const ScanResult result = scan(make_video_stream(recipe).bytes, settings);
        ASSERT_TRUE(result.ok);
        ASSERT_GE(result.units.size(), 2u);
        EXPECT_NEAR(result.units[1].dts.to_ticks(), c.expected_period * 27e6, 300)
            << "frame_rate_code " << c.frame_rate_code;
    }
}

// Field pictures come in pairs, yet each pair is one unit and DTS advances by one frame per unit.
// The last unit is left out of the loop because no next offset bounds it.
TEST(VideoScan, TwoFieldPicturesMakeOneUnit) {
    VideoRecipe recipe;
    recipe.mpeg2 = true;
    recipe.field_pictures = true;
    const WrittenVideo video = make_video_stream(recipe);
    const ScanResult result = scan(video.bytes, mux_settings_for(SystemType::Mpeg2));
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.units.size(), video.pictures.size());
    for (size_t i = 0; i + 1 < result.units.size(); ++i) {
        EXPECT_EQ(result.units[i].length, video.pictures[i + 1].picture_offset -
                                              (i == 0 ? 0 : video.pictures[i].picture_offset));
        EXPECT_NEAR(result.units[i].dts.to_ticks(), i * kFrame25, 300);
    }
    EXPECT_EQ(result.info.pictures, video.pictures.size());
}

// Without the end code the last picture has no known end, so it is dropped and stream_length stops
// where that picture begins.
TEST(VideoScan, LastPictureWithoutEndCodeIsLeftOut) {
    VideoRecipe recipe;
    recipe.end_code = false;
    recipe.gop_count = 1;
    const WrittenVideo video = make_video_stream(recipe);
    const ScanResult result = scan(video.bytes, mux_settings_for(SystemType::Mpeg1));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.units.size(), video.pictures.size() - 1);
    EXPECT_EQ(result.info.stream_length, video.pictures.back().picture_offset);
}

TEST(VideoScan, DamagedStreamsAreRefusedWithTheirMessages) {
    VideoRecipe bad_marker;
    bad_marker.marker_bit = false;
    std::vector<uint8_t> no_header = make_video_stream(VideoRecipe{}).bytes;
    // Overwrites the fourth byte, the value of the stream's first start code, so the stream no
    // longer opens with the header the scan expects.
    no_header[3] = 0xB8;
    // An MPEG-2 stream whose picture coding extension id is wrong.
    VideoRecipe mpeg2;
    mpeg2.mpeg2 = true;
    mpeg2.gop_count = 1;
    WrittenVideo broken_extension = make_video_stream(mpeg2);
    {
        const size_t picture = broken_extension.pictures[0].picture_offset;
        // Finds the first extension start code after the first picture start and corrupts the byte
        // that follows it.
        for (size_t i = picture + 4; i + 4 < broken_extension.bytes.size(); ++i) {
            if (broken_extension.bytes[i] == 0 && broken_extension.bytes[i + 1] == 0 &&
                broken_extension.bytes[i + 2] == 1 && broken_extension.bytes[i + 3] == 0xB5) {
                broken_extension.bytes[i + 4] = 0x2F;  // id 2 instead of 8
                break;
            }
        }
    }
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"marker", make_video_stream(bad_marker).bytes,
         "Error in MPEG stream at offset (bits) 82: supposed marker bit not found."},
        {"header", no_header, "Invalid MPEG Video stream header."},
        {"extension", broken_extension.bytes,
         "Invalid MPEG2 Video stream, no picture coding extension present."},
    };
    // Each failure must report exactly its one message and leave no units file behind.
    for (const Case& c : cases) {
        const ScanResult result = scan(c.bytes, mux_settings_for(SystemType::Mpeg2));
        EXPECT_FALSE(result.ok) << c.name;
        ASSERT_EQ(result.reporter.errors.size(), 1u) << c.name;
        EXPECT_EQ(result.reporter.errors[0], c.message);
        EXPECT_FALSE(result.units_file_exists) << c.name;
    }
}

TEST(VideoScan, TruncatedAndGarbageStreamsNeverCrash) {
    const std::vector<uint8_t> full = make_video_stream(VideoRecipe{}).bytes;
    // Cuts the stream every 7 bytes up to 196 and only asks that a scan which succeeds agrees with
    // itself; a zero-length cut is replaced by a single zero byte.
    for (size_t length = 0; length < 200; length += 7) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        if (cut.empty()) cut.push_back(0);
        const ScanResult result = scan(cut, mux_settings_for(SystemType::Mpeg2));
        if (result.ok) {
            EXPECT_EQ(result.unit_count, result.units.size());
        }
    }
    std::vector<uint8_t> garbage = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01,
                                    0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    // Since 37 and 7 share no factor, every seventh byte is zero and the others take the low byte
    // of i.
    for (int i = 0; i < 3000; ++i)
        garbage.push_back(static_cast<uint8_t>((i * 37) % 7 == 0 ? 0 : i));
    // Ends with a picture start code but no end code.
    garbage.insert(garbage.end(), {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF});
    const ScanResult result = scan(garbage, mux_settings_for(SystemType::Mpeg1));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.units.size(), 0u);  // a picture without an end code is never written
}

}  // namespace
}  // namespace zentrova::testing
