/*
 * Checks the three-byte patch that rewrites a sequence header's 18-bit bit-rate field, its marker
 * bit and the top five bits of the 10-bit buffer size, and the pass that writes that patch into a
 * stream at each offset noted by record_sequence_header. The patch lands 8 bytes after a recorded
 * offset, past the 4-byte start code and the 4 bytes of picture size, aspect ratio and frame rate.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "video/max_rate_pass.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

TEST(MaxRatePass, PatchBytes) {
    // 4000000 bit/s in 400 bit/s units is 10000: bits 17..10 give 0x09, bits 9..2 give 0xC4, and
    // 112 >> 5 = 3 sits beside the 0x20 marker.
    const BitRatePatch p = make_bit_rate_patch(4000000, 112);
    EXPECT_EQ(p.bytes[0], 0x09);
    EXPECT_EQ(p.bytes[1], 0xC4);
    EXPECT_EQ(p.bytes[2], 0x20 + ((112 >> 5) & 0x1F));
    const BitRatePatch zero = make_bit_rate_patch(0, 112);
    EXPECT_EQ(zero.bytes[0], 0);
    EXPECT_EQ(zero.bytes[1], 0);
    EXPECT_EQ(zero.bytes[2], 0x20 + 3);
    // Rounded up; above 2^18 - 1 units the value wraps.
    EXPECT_EQ(make_bit_rate_patch(401, 0).bytes[1], 0);  // v = 2: bits 9..2 are 0
    // 401 bit/s rounds up to 2 units, whose low bits 10 fill the top of the third byte.
    EXPECT_EQ(make_bit_rate_patch(401, 0).bytes[2], 0x80 | 0x20);
    // 262145 units taken modulo 2^18 leave low bits 01.
    EXPECT_EQ(make_bit_rate_patch(400u * 262144u + 400u, 0).bytes[2], 0x40 | 0x20);  // v = 1
}

TEST(MaxRatePass, PatchesEveryRecordedHeader) {
    const std::string stream = test::temp_path("patch_stream.bin");
    const std::string records = test::temp_path("patch_records.bin");
    {
        std::ofstream out(stream, std::ios::binary);
        const std::string zeros(64, '\0');
        out << zeros;
    }
    std::FILE* r = std::fopen(records.c_str(), "wb");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(record_sequence_header(r, 0));
    ASSERT_TRUE(record_sequence_header(r, 40));
    std::fclose(r);
    test::RecordingReporter reporter;
    ASSERT_TRUE(patch_sequence_bit_rates(stream, records, 4000000, 112, reporter));
    const std::vector<uint8_t> bytes = test::read_file(stream);
    ASSERT_EQ(bytes.size(), 64u);
    // Records at 0 and 40 put the patches at 8 and 48; the file keeps its 64 bytes and byte 11
    // stays zero, so exactly three bytes are written per record.
    for (size_t at : {size_t{8}, size_t{48}}) {
        EXPECT_EQ(bytes[at], 0x09);
        EXPECT_EQ(bytes[at + 1], 0xC4);
        EXPECT_EQ(bytes[at + 2], 0x23);
    }
    EXPECT_EQ(bytes[11], 0);

    EXPECT_FALSE(patch_sequence_bit_rates(test::temp_path("missing.bin"), records, 1, 1, reporter));
    EXPECT_EQ(reporter.errors.back(), "Unable to open video stream.");
    EXPECT_FALSE(patch_sequence_bit_rates(stream, test::temp_path("missing.bin"), 1, 1, reporter));
    EXPECT_EQ(reporter.errors.back(), "Unable to open temporary max bitrate file.");
}

TEST(MaxRatePass, OffsetsBeyondTwoGibibytes) {
    // A record 3 GiB into the stream is reached (the file grows sparse there).
    const std::string stream = test::temp_path("far_stream.bin");
    const std::string records = test::temp_path("far_records.bin");
    { std::ofstream out(stream, std::ios::binary); }
    std::FILE* r = std::fopen(records.c_str(), "wb");
    // 3 GiB lies past the range of a signed 32-bit offset.
    ASSERT_TRUE(record_sequence_header(r, 3ull << 30));
    std::fclose(r);
    test::RecordingReporter reporter;
    EXPECT_TRUE(patch_sequence_bit_rates(stream, records, 4000000, 112, reporter))
        << (reporter.errors.empty() ? "" : reporter.errors[0]);
    std::FILE* f = std::fopen(stream.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, static_cast<off_t>((3ull << 30) + 8), SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 0x09);
    std::fclose(f);
    // Deletes the large sparse file.
    std::remove(stream.c_str());
}

}  // namespace
}  // namespace zentrova
