/*
 * Exercises MuxBitReader on scratch files. Bits are read most significant first through a
 * fixed-size buffer that refills as reads cross its end. position counts the bits consumed, and
 * seek_sync scans for a code of a given bit width and leaves the position right after it. Reads
 * past the end yield zero bits and set at_end, while open and check_marker report failures through
 * the Reporter passed to them. Each test opens the file first, and every other call relies on
 * that.
 */
#include <gtest/gtest.h>

#include "mux/mux_bit_reader.h"
#include "support/mux/mux_test_support.h"
#include "support/mux/synthetic_streams.h"

namespace zentrova::testing {
namespace {

TEST(MuxBitReader, ReadsMostSignificantBitFirstAcrossBufferRefills) {
    ScratchDir dir;
    std::vector<uint8_t> bytes(5000);
    // The i*7+3 pattern makes neighbouring bytes differ, so a misplaced bit or byte changes the
    // value read.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    write_file(dir.path("bits"), bytes);
    RecordingReporter reporter;
    MuxBitReader reader(4096);
    ASSERT_TRUE(reader.open(dir.path("bits"), reporter));
    EXPECT_EQ(reader.read_bits(4), bytes[0] >> 4u);
    // These 12 bits span the low nibble of byte 0 and all of byte 1.
    EXPECT_EQ(reader.read_bits(12), ((bytes[0] & 0xFu) << 8) | bytes[1]);
    reader.skip_bytes(4090);  // now at byte 4092, four bytes before the buffer ends
    EXPECT_EQ(reader.position(), 4092u * 8);
    const uint32_t expected = (uint32_t{bytes[4092]} << 24) | (uint32_t{bytes[4093]} << 16) |
                              (uint32_t{bytes[4094]} << 8) | bytes[4095];
    // The 32-bit read ends exactly at the first buffer's end, so the next read must refill from
    // byte 4096.
    EXPECT_EQ(reader.read_bits(32), expected);
    EXPECT_EQ(reader.read_bits(8), bytes[4096]);  // from the second buffer
    EXPECT_FALSE(reader.at_end());
}

TEST(MuxBitReader, MissingBitsReadAsZeroAndEndIsFlagged) {
    ScratchDir dir;
    write_file(dir.path("short"), {0xAB});
    RecordingReporter reporter;
    MuxBitReader reader;
    ASSERT_TRUE(reader.open(dir.path("short"), reporter));
    // The four bits beyond the file read as zero, while position advances only by the 8 real bits.
    EXPECT_EQ(reader.read_bits(12), 0xAB0u);
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(reader.position(), 8u);
}

TEST(MuxBitReader, SeekSyncFindsCodeAfterUnalignedPositionAndFailsAtEnd) {
    ScratchDir dir;
    write_file(dir.path("sync"), {0xFF, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x0B, 0x77, 0x00});
    RecordingReporter reporter;
    MuxBitReader reader;
    ASSERT_TRUE(reader.open(dir.path("sync"), reporter));
    reader.read_bits(3);
    // Three bits are already consumed, so the search starts off byte alignment. It still finds the
    // 00 00 01 at bytes 2 to 4 and stops just after it.
    ASSERT_TRUE(reader.seek_sync(0x000001, 24));
    EXPECT_EQ(reader.position(), 5u * 8);
    EXPECT_EQ(reader.read_bits(8), 0xB8u);
    ASSERT_TRUE(reader.seek_sync(0x0B77, 16));
    EXPECT_EQ(reader.position(), 8u * 8);
    // No further 0B 77 follows, so the search fails and leaves the reader at the end.
    EXPECT_FALSE(reader.seek_sync(0x0B77, 16));
    EXPECT_TRUE(reader.at_end());
}

// A 32-bit start code is found wherever it lies: among data with lone 0x01 bytes and zero
// pairs, right at the start, and across the 4096-byte buffer boundaries.
TEST(MuxBitReader, SeekSyncFindsEveryStartCodeInOrder) {
    std::vector<uint8_t> bytes(13000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t pattern[] = {0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x45, 0x00};
        bytes[i] = pattern[i % 8];
    }
    // The codes lie wholly inside a buffer, straddle the 4096 and 8192 boundaries (4093 and 8190),
    // start at byte 0, and end near the file's end.
    std::vector<size_t> codes = {0, 37, 4086, 4093, 8190, 8200, 12990};
    for (size_t c : codes) {
        bytes[c] = 0x00;
        bytes[c + 1] = 0x00;
        bytes[c + 2] = 0x01;
        bytes[c + 3] = 0xB5;
    }
    ScratchDir dir;
    write_file(dir.path("codes"), bytes);
    RecordingReporter reporter;
    MuxBitReader reader(4096);
    ASSERT_TRUE(reader.open(dir.path("codes"), reporter));
    // Each search resumes after the previous code, so finding them in order also shows that none
    // is skipped or found twice.
    for (size_t c : codes) {
        ASSERT_TRUE(reader.seek_sync(0x000001B5, 32)) << "code at " << c;
        EXPECT_EQ(reader.position(), (c + 4) * 8) << "code at " << c;
    }
    EXPECT_FALSE(reader.seek_sync(0x000001B5, 32));
    EXPECT_TRUE(reader.at_end());

    // The prefix alone: every 00 00 01 of the data, the filler's own ones included.
    MuxBitReader prefixes(4096);
    ASSERT_TRUE(prefixes.open(dir.path("codes"), reporter));
    // The expected prefixes come from the bytes themselves, so every match in the filler must be
    // found too, in order.
    for (size_t i = 2; i < bytes.size(); ++i) {
        if (bytes[i - 2] != 0 || bytes[i - 1] != 0 || bytes[i] != 1) continue;
        ASSERT_TRUE(prefixes.seek_sync(0x000001, 24)) << "prefix ending at " << i;
        ASSERT_EQ(prefixes.position(), (i + 1) * 8) << "prefix ending at " << i;
    }
    EXPECT_FALSE(prefixes.seek_sync(0x000001, 24));
}

TEST(MuxBitReader, OpenFailuresNameTheFile) {
    ScratchDir dir;
    write_file(dir.path("empty"), {});
    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {"missing", "Unable to open file " + dir.path("missing") + " for reading."},
        {"empty", "Unable to read from file " + dir.path("empty") + "."},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        MuxBitReader reader;
        // A missing file and an empty file fail with different messages. Each message names the
        // path and is reported exactly once.
        EXPECT_FALSE(reader.open(dir.path(c.name), reporter));
        ASSERT_EQ(reporter.errors.size(), 1u) << c.name;
        EXPECT_EQ(reporter.errors[0], c.message);
    }
}

TEST(MuxBitReader, MarkerCheckReportsTheBitOffset) {
    ScratchDir dir;
    write_file(dir.path("marker"), {0xA0});  // 1010 0000
    RecordingReporter reporter;
    MuxBitReader reader;
    ASSERT_TRUE(reader.open(dir.path("marker"), reporter));
    // Here check_marker reads one bit and expects a 1. The first bit is 1 and the second 0, and
    // the failure names bit offset 1, where the failing bit starts.
    EXPECT_TRUE(reader.check_marker(1, reporter));
    EXPECT_FALSE(reader.check_marker(1, reporter));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0],
              "Error in MPEG stream at offset (bits) 1: supposed marker bit not found.");
}

}  // namespace
}  // namespace zentrova::testing
