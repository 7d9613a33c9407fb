/*
 * Runs scan_audio over synthetic and hand-built MPEG audio and AC3 streams written to scratch
 * files, and checks the units it writes and the stream info it fills. The scan helper puts a
 * recording reporter, an abort flag and the settings for a system type into a MuxContext, calls
 * scan_audio, then reads the units back through AccessUnitFile. Frame lengths, presentation times
 * in 27 MHz ticks, padding counts, the first frame's offset, the stream length and the exact error
 * text for damaged streams are compared with what the recipes wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "mux/access_unit_file.h"
#include "mux/audio_scan.h"
#include "support/mux/mux_test_support.h"
#include "support/mux/synthetic_streams.h"

namespace zentrova::testing {
namespace {

// Everything one scan leaves behind: the return value, the stream info, the units read back from
// the units file, and what was reported.
struct ScanResult {
    bool ok = false;
    AudioStreamInfo info;
    uint32_t unit_count = 0;
    std::vector<AudioAccessUnit> units;
    RecordingReporter reporter;
    bool units_file_exists = false;
};

// Writes the bytes to a fresh scratch directory and scans them with the settings for the given
// system type and an abort flag of 0, passing the byte count last. It then reads units until
// read_audio returns empty. units_file_exists is sampled before that read, so the refusal tests
// can check that a failed scan creates no units file.
ScanResult scan(const std::vector<uint8_t>& bytes, double start_delay = 0,
                SystemType type = SystemType::Mpeg1) {
    ScratchDir dir;
    write_file(dir.path("audio.mp2"), bytes);
    ScanResult result;
    AbortFlag abort{0};
    const EncodingSettings settings = mux_settings_for(type);
    const MuxContext context{settings, result.reporter, abort};
    result.ok = scan_audio(context, dir.path("audio.mp2"), dir.path("units"), result.info,
                           start_delay, result.unit_count, bytes.size());
    result.units_file_exists = std::filesystem::exists(dir.path("units"));
    AccessUnitFile file;
    if (file.open(dir.path("units")))
        while (auto unit = file.read_audio()) result.units.push_back(*unit);
    return result;
}

TEST(AudioScan, Layer2FramesFollowThePaddingPatternAndStopAtTheTrailingZeroByte) {
    Layer2Recipe recipe;  // 224 kbit/s at 44.1 kHz: frames of 731 and 732 bytes
    const WrittenAudio audio = make_layer2_stream(recipe);
    // The start delay is in 27 MHz ticks; 1 080 000 is 40 ms.
    const double start_delay = 1080000.0;
    const ScanResult result = scan(audio.bytes, start_delay);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.units.size(), recipe.frames);
    EXPECT_EQ(result.unit_count, recipe.frames);
    uint32_t padded = 0;
    for (size_t k = 0; k < result.units.size(); ++k) {
        EXPECT_EQ(result.units[k].length, audio.frame_sizes[k]) << "frame " << k;
        // 1152 samples per Layer II frame over 44.1 samples per ms gives milliseconds, times 27000
        // ticks per ms. Frame 1 lands 705 306 ticks after the delay; 300 ticks of slack cover
        // rounding.
        const double pts = k * 1152 / 44.1 * 27000 + start_delay;
        EXPECT_NEAR(result.units[k].pts.to_ticks(), pts, 300) << "frame " << k;
        padded += audio.padding_bits[k];
    }
    // The recipe must mix padded and unpadded frames, or the counts below would prove nothing.
    EXPECT_GT(padded, 0u);
    EXPECT_EQ(result.info.frames_padded, padded);
    EXPECT_EQ(result.info.frames_unpadded, recipe.frames - padded);
    EXPECT_EQ(result.info.frame_size, 731u);
    EXPECT_EQ(result.info.frame_size_padded, 732u);
    EXPECT_EQ(result.info.layer, 2u);
    EXPECT_EQ(result.info.bitrate_index, 11u);
    // One sync word is counted for each frame.
    EXPECT_EQ(result.info.sync_words, recipe.frames);
    // The zero byte after the last frame is not part of the stream.
    EXPECT_EQ(result.info.stream_length, audio.bytes.size() - 1);
    // The scan notice is the only log line, yet progress must still be reported.
    EXPECT_EQ(result.reporter.logs, std::vector<std::string>{"      Scanning audio..."});
    ASSERT_FALSE(result.reporter.progress_values.empty());
}

TEST(AudioScan, Ac3FramesTakeTheirOwnSizeCodes) {
    struct Case {
        uint32_t fscod;
        std::vector<uint32_t> codes;
        std::vector<uint32_t> sizes;
        // Sample rate in kHz, which turns 1536 samples per frame into ticks.
        double samples_per_tick_rate_khz;
        uint32_t kbps;
    } cases[] = {
        {0, {14, 14, 15, 20}, {448, 448, 448, 768}, 48.0, 112},
        {1, {14, 15, 15, 14}, {486, 488, 488, 486}, 44.1, 112},  // odd codes one word longer
        {2, {0, 37}, {192, 3840}, 32.0, 32},
    };
    for (const Case& c : cases) {
        Ac3Recipe recipe;
        recipe.fscod = c.fscod;
        recipe.frmsizecodes = c.codes;
        std::vector<uint8_t> bytes = {0x55, 0x66};  // junk before the first sync word
        const WrittenAudio audio = make_ac3_stream(recipe);
        bytes.insert(bytes.end(), audio.bytes.begin(), audio.bytes.end());
        // The clean stream, scanned with a 500-tick delay under DVD settings, is checked for sizes
        // and timing. The junk-prefixed copy is scanned separately below only for the first
        // frame's offset.
        const ScanResult result = scan(audio.bytes, 500.0, SystemType::Dvd);
        ASSERT_TRUE(result.ok) << "fscod " << c.fscod;
        ASSERT_EQ(result.units.size(), c.sizes.size());
        for (size_t k = 0; k < c.sizes.size(); ++k) {
            EXPECT_EQ(result.units[k].length, c.sizes[k]);
            EXPECT_NEAR(result.units[k].pts.to_ticks(),
                        k * 1536 / c.samples_per_tick_rate_khz * 27000 + 500.0, 1.0);
        }
        EXPECT_EQ(result.info.layer, 0u);
        EXPECT_TRUE(result.info.is_ac3());
        EXPECT_EQ(result.info.bitrate_index, c.kbps);
        EXPECT_EQ(result.info.stream_length, audio.bytes.size());
        // Two junk bytes before the first sync word give first_frame_offset 2, while the clean
        // stream starts at 0.
        const ScanResult late_start = scan(bytes);
        EXPECT_TRUE(late_start.ok);
        EXPECT_EQ(late_start.info.first_frame_offset, 2u);
        EXPECT_EQ(result.info.first_frame_offset, 0u);
    }
}

TEST(AudioScan, Layer1FramesCountFourByteSlots) {
    // 384 kbit/s at 44.1 kHz: 104 slots of 4 bytes, 105 when padded; 384 samples a frame.
    std::vector<uint8_t> bytes;
    for (uint8_t padding : {0, 1, 0}) {
        // Setting the padding flag in bit 1 of the third header byte adds one 4-byte slot.
        const size_t size = padding ? 420 : 416;
        const size_t start = bytes.size();
        bytes.insert(bytes.end(), {0xFF, 0xFF, static_cast<uint8_t>(0xC0 | (padding << 1)), 0x04});
        bytes.resize(start + size, 0x55);
    }
    const ScanResult result = scan(bytes);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.units.size(), 3u);
    EXPECT_EQ(result.units[0].length, 416u);
    EXPECT_EQ(result.units[1].length, 420u);
    EXPECT_EQ(result.units[2].length, 416u);
    // Unit 1 starts 384 samples in: 384 / 44.1 ms is 235 102 ticks, with no start delay.
    EXPECT_NEAR(result.units[1].pts.to_ticks(), 384 / 44.1 * 27000, 300);
    EXPECT_EQ(result.info.layer, 1u);
    // With no trailing zero byte, the whole input counts as stream.
    EXPECT_EQ(result.info.stream_length, bytes.size());
}

TEST(AudioScan, DamagedStreamsAreRefusedWithTheirMessages) {
    Layer2Recipe id_zero;
    id_zero.id_bit = 0;
    // A free-format header (bitrate_index 0) states no frame size.
    std::vector<uint8_t> free_format = {0xFF, 0xFD, 0x00, 0x04};
    free_format.resize(1000, 0x55);
    Ac3Recipe reserved_rate;
    reserved_rate.fscod = 3;
    reserved_rate.frmsizecodes = {14};
    // The ID-bit message names bit 12, the bit right after the 12-bit sync at the start of the
    // first frame.
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string message_start;
    } cases[] = {
        {"id bit 0", make_layer2_stream(id_zero).bytes,
         "Error in MPEG stream at offset (bits) 12: supposed marker bit not found."},
        {"garbage", std::vector<uint8_t>(300, 0x42),
         "Only MPEG and AC3 audio stream formats are supported."},
        {"free format", free_format, "Unsupported MPEG audio frame header"},
        {"reserved fscod", make_ac3_stream(reserved_rate).bytes, "Unsupported AC3 frame header"},
    };
    // Each refusal yields exactly one error that begins with the expected text, and leaves no
    // units file.
    for (const Case& c : cases) {
        const ScanResult result = scan(c.bytes);
        EXPECT_FALSE(result.ok) << c.name;
        ASSERT_EQ(result.reporter.errors.size(), 1u) << c.name;
        EXPECT_EQ(result.reporter.errors[0].rfind(c.message_start, 0), 0u)
            << result.reporter.errors[0];
        EXPECT_FALSE(result.units_file_exists) << c.name;
    }
}

TEST(AudioScan, ALaterFrameWithIdBitZeroIsRefusedToo) {
    WrittenAudio audio = make_layer2_stream(Layer2Recipe{});
    // Frames 0 and 1 together end where frame 2 begins.
    const size_t third = audio.frame_sizes[0] + audio.frame_sizes[1];
    audio.bytes[third + 1] &= 0xF7;  // clear the ID bit of frame 2
    const ScanResult result = scan(audio.bytes);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.reporter.errors.size(), 1u);
    // The offset counts bits from the start of the file: that frame's byte offset times 8, plus
    // the 12 bits before its ID bit.
    EXPECT_EQ(result.reporter.errors[0], "Error in MPEG stream at offset (bits) " +
                                             std::to_string(third * 8 + 12) +
                                             ": supposed marker bit not found.");
}

TEST(AudioScan, TruncatedStreamsEndAtTheLastWholeFrame) {
    const WrittenAudio audio = make_layer2_stream(Layer2Recipe{});
    // The cuts fall inside the first header, just after it, inside the second frame, past it, and
    // 300 bytes before the end.
    for (size_t cut : {size_t{2}, size_t{4}, size_t{800}, size_t{1500}, audio.bytes.size() - 300}) {
        std::vector<uint8_t> bytes(audio.bytes.begin(),
                                   audio.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        const ScanResult result = scan(bytes);
        if (cut < 4) continue;  // too short for a header; only "no crash" matters
        ASSERT_TRUE(result.ok) << cut;
        uint64_t whole = 0;
        size_t k = 0;
        // Counts the whole frames that fit before the cut; with frames of 731 or 732 bytes, a cut
        // at 800 keeps one.
        while (k < audio.frame_sizes.size() && whole + audio.frame_sizes[k] <= cut)
            whole += audio.frame_sizes[k++];
        EXPECT_EQ(result.info.stream_length, whole) << cut;
        // A partial frame after the last whole one still yields a unit, although stream_length
        // stops before it. The 800 cut therefore expects two units, and the 1500 cut three.
        EXPECT_EQ(result.units.size(), k + (whole < cut ? 1 : 0)) << cut;
    }
}

}  // namespace
}  // namespace zentrova::testing
