/*
 * Checks the header writers bit for bit against expected byte strings. Covered are the sequence
 * header and its extensions, user data, the GOP header with its time code, the picture header and
 * the picture coding extension. Each test writes through a CapturedStream's writer, and finish()
 * returns the flushed bytes. Two builders supply a constant-rate MPEG-1 configuration and a
 * variable-rate MPEG-2 one. The helpers bit_rate_units and frame_to_time_code are tested on their
 * own. The picture header must call its VBV-delay callback exactly once, after its start code.
 */
#include <gtest/gtest.h>

#include "stream_capture.h"
#include "video/core/headers.h"

namespace zentrova {
namespace {

using testing::CapturedStream;
using Bytes = std::vector<uint8_t>;

// The header's bytes followed by the zero bytes the flush adds up to a 4-byte boundary.
Bytes padded(Bytes b) {
    while (b.size() % 4) b.push_back(0);
    return b;
}

// 352x288 at 25 pictures per second, constant rate, with constrained_parameters_flag set. The
// tests below derive their variants from it.
EncodingSettings vcd_settings() {
    EncodingSettings s;
    s.system_type = SystemType::Vcd;
    s.horizontal_size = 352;
    s.vertical_size = 288;
    s.aspect_ratio_information = 8;
    s.frame_rate_code = 3;
    s.frame_rate = 25.0;
    s.bit_rate = 1150000.0;
    s.constant_bit_rate = 1;
    s.vbv_buffer_size = 20;
    s.constrained_parameters_flag = 1;
    return s;
}

// Fills every field that the sequence extension, the display extension and the picture coding
// extension write, including the progressive, top_field_first and colour description values.
EncodingSettings dvd_settings() {
    EncodingSettings s;
    s.system_type = SystemType::Dvd;
    s.horizontal_size = 720;
    s.vertical_size = 576;
    s.aspect_ratio_information = 2;
    s.frame_rate_code = 3;
    s.frame_rate = 25.0;
    s.bit_rate = 5000000.0;
    s.max_bit_rate = 120000000.0;  // 300000 units: beyond the 18 bits of bit_rate_value
    s.constant_bit_rate = 0;
    s.video_vbr = 1;
    s.vbv_buffer_size = 1500;
    s.profile = 4;
    s.level = 8;
    s.progressive_sequence = 1;
    s.chroma_format = 1;
    s.video_format = 1;
    s.color_primaries = 5;
    s.transfer_characteristics = 5;
    s.matrix_coefficients = 5;
    s.display_horizontal_size = 720;
    s.display_vertical_size = 576;
    s.intra_dc_precision = 1;
    s.top_field_first = 1;
    s.progressive_frame = 1;
    return s;
}

TEST(SequenceHeader, Mpeg1ConstantRate) {
    CapturedStream s;
    write_sequence_header(s.writer, vcd_settings());
    EXPECT_EQ(s.finish(),
              (Bytes{0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x83, 0x02, 0xCE, 0xE0, 0xA4}));
    // 1150000 / 400 = 2875 sits at byte offset 8, where the maximum-bit-rate pass patches it.
    EXPECT_EQ(kBitRateValueByteOffset, 8);
}

// Against the constant-rate case only the two bytes at offset 8 change, to all ones; the other
// header fields are untouched.
TEST(SequenceHeader, Mpeg1VariableRateCarriesTheMarkerValue) {
    EncodingSettings settings = vcd_settings();
    settings.constant_bit_rate = 0;
    settings.max_bit_rate = 2000000.0;
    CapturedStream s;
    write_sequence_header(s.writer, settings);
    EXPECT_EQ(s.finish(),
              (Bytes{0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x83, 0xFF, 0xFF, 0xE0, 0xA4}));
}

// Units round up: 1150001 / 400 = 2875.0025 gives 2876. Once the rate is variable, the units come
// from max_bit_rate: 9800000 / 400 = 24500.
TEST(SequenceHeader, BitRateIsRoundedUpToUnitsOf400) {
    EncodingSettings settings = vcd_settings();
    settings.bit_rate = 1150001.0;
    EXPECT_EQ(bit_rate_units(settings), 2876);
    settings.constant_bit_rate = 0;
    settings.max_bit_rate = 9800000.0;
    EXPECT_EQ(bit_rate_units(settings), 24500);
}

// The three headers are written back to back into one stream. padded adds the flush's zero bytes
// after the display extension.
TEST(SequenceHeader, Mpeg2VariableRateSplitsTheMaximumRateOverTheExtension) {
    const EncodingSettings settings = dvd_settings();
    CapturedStream s;
    write_sequence_header(s.writer, settings);
    write_sequence_extension(s.writer, settings);
    write_sequence_display_extension(s.writer, settings);
    const Bytes expected = padded({
        0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x24, 0xF8, 0x2E, 0xE0,  // header
        0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x03, 0x01, 0x00,              // extension
        0x00, 0x00, 0x01, 0xB5, 0x23, 0x05, 0x05, 0x05, 0x0B, 0x42, 0x12, 0x00,  // display
    });
    EXPECT_EQ(s.finish(), expected);
}

TEST(UserData, WritesTheTextAfterItsStartCode) {
    CapturedStream s;
    // Three bits 001 are written first. The writer must byte-align before the start code, so the
    // first byte is 0x20.
    s.writer.put_bits(1, 3);  // aligned first
    write_user_data(s.writer, "Zentrova");
    EXPECT_EQ(s.finish(),
              padded({0x20, 0x00, 0x00, 0x01, 0xB2, 'Z', 'e', 'n', 't', 'r', 'o', 'v', 'a'}));
}

TEST(TimeCode, CountsWholeSecondsAtTheRoundedRate) {
    struct Case {
        int64_t frame;
        double rate;
        int hours, minutes, seconds, pictures;
    } cases[] = {
        {0, 25.0, 0, 0, 0, 0},
        {1500, 25.0, 0, 1, 0, 0},
        {30, 30000.0 / 1001.0, 0, 0, 1, 0},  // 29.97 counts 30 pictures per second
        {29, 30000.0 / 1001.0, 0, 0, 0, 29},
        {24, 24000.0 / 1001.0, 0, 0, 1, 0},
        {25 * 3661 + 7, 25.0, 1, 1, 1, 7},
        {int64_t{25} * 3600 * 25 + 3, 25.0, 1, 0, 0, 3},  // hours wrap at 24
    };
    // Expected layout: hours from bit 19, minutes from bit 13, a marker bit at 12, seconds from
    // bit 6 and pictures in the low bits. 25 * 3661 + 7 at 25 fps is 3661 s, which is 1 h 1 min 1
    // s and 7 pictures.
    for (const Case& c : cases) {
        const uint32_t expected =
            (c.hours << 19) | (c.minutes << 13) | (1 << 12) | (c.seconds << 6) | c.pictures;
        EXPECT_EQ(frame_to_time_code(c.frame, c.rate), expected) << "frame " << c.frame;
    }
}

TEST(GopHeader, CarriesTimeCodeAndFlags) {
    CapturedStream s;
    // Frame 1500 at 25 pictures per second is one minute. The second call differs in time code
    // (frame 0) and in the flag passed.
    write_gop_header(s.writer, vcd_settings(), 1500, true);
    EXPECT_EQ(s.finish(), (Bytes{0x00, 0x00, 0x01, 0xB8, 0x00, 0x18, 0x00, 0x40}));
    CapturedStream open;
    write_gop_header(open.writer, vcd_settings(), 0, false);
    EXPECT_EQ(open.finish(), (Bytes{0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00}));
}

TEST(PictureHeader, AsksForTheVbvDelayAfterTheStartCode) {
    CapturedStream s;
    s.writer.put_bits(0x5, 5);
    uint64_t bits_at_call = 0;
    int calls = 0;
    PictureState picture;  // I picture
    // The callback records bit_count when it is called. 8 + 32 means it ran after the 5 pending
    // bits were padded to a byte and the 32-bit start code was written. Its 100 is the delay it
    // hands back.
    write_picture_header(s.writer, vcd_settings(), picture, [&] {
        ++calls;
        bits_at_call = s.writer.bit_count();
        return 100;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bits_at_call, 8u + 32u);
    EXPECT_EQ(s.finish(), (Bytes{0x28, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x03, 0x20, 0, 0, 0}));
}

TEST(PictureHeader, Mpeg1BPictureCarriesBothFCodes) {
    PictureState picture;
    picture.temporal_reference = 5;
    picture.picture_coding_type = PictureType::B;
    // In this B picture the first pair of f_codes is 2 and the second is 1; the MPEG-1 picture
    // header writes both.
    picture.f_code = {{{2, 2}, {1, 1}}};
    CapturedStream s;
    write_picture_header(s.writer, vcd_settings(), picture, [] { return 0x1234; });
    EXPECT_EQ(s.finish(), padded({0x00, 0x00, 0x01, 0x00, 0x01, 0x58, 0x91, 0xA1, 0x08}));
}

TEST(PictureHeader, Mpeg2VariableRateWritesSevensAndNoDelay) {
    PictureState picture;
    // 1023 is the largest value of the 10-bit temporal_reference, so the field must be written
    // full without spilling into its neighbours.
    picture.temporal_reference = 1023;
    picture.picture_coding_type = PictureType::P;
    picture.f_code = {{{2, 2}, {15, 15}}};
    int calls = 0;
    CapturedStream s;
    write_picture_header(s.writer, dvd_settings(), picture, [&] {
        ++calls;
        return 0x1234;
    });
    EXPECT_EQ(calls, 1) << "rate control still sees every picture";
    EXPECT_EQ(s.finish(), padded({0x00, 0x00, 0x01, 0x00, 0xFF, 0xD7, 0xFF, 0xFB, 0x80}));
}

TEST(PictureCodingExtension, CarriesThePictureState) {
    EncodingSettings settings = dvd_settings();
    settings.frame_pred_frame_dct = {1, 1, 1};
    settings.q_scale_type = {1, 1, 0};
    settings.intra_vlc_format = {1, 0, 0};
    settings.alternate_scan = {0, 0, 1};
    PictureState picture;
    picture.picture_coding_type = PictureType::I;
    picture.f_code = {{{2, 2}, {15, 15}}};
    load_picture_type_flags(picture, settings);
    EXPECT_EQ(picture.q_scale_type, 1);
    EXPECT_EQ(picture.intra_vlc_format, 1);
    EXPECT_EQ(picture.alternate_scan, 0);
    CapturedStream s;
    write_picture_coding_extension(s.writer, settings, picture);
    EXPECT_EQ(s.finish(), padded({0x00, 0x00, 0x01, 0xB5, 0x82, 0x2F, 0xF7, 0xD9, 0x80}));

    settings.chroma_format = 2;  // chroma_420_type is 0 outside 4:2:0
    picture.picture_coding_type = PictureType::B;
    load_picture_type_flags(picture, settings);
    EXPECT_EQ(picture.alternate_scan, 1);
    CapturedStream b;
    write_picture_coding_extension(b.writer, settings, picture);
    const Bytes& bytes = b.finish();
    EXPECT_EQ(bytes[7], 0xC4);  // tff 1, fpfd 1, cmv 0, qst 0, ivf 0, as 1, rff 0, c420 0
    EXPECT_EQ(bytes[8], 0x80);  // progressive_frame 1, composite_display_flag 0
}

}  // namespace
}  // namespace zentrova
