/*
 * Checks the BitWriter: values are packed most significant bit first, flushes pad to a whole
 * 32-bit word, and nothing reaches the sink until 32768 words have filled the buffer.
 * CapturedStream joins a writer, a SinkLog of the sink's writes and close, and a reporter of
 * errors, and finish() flushes and returns the bytes. Hold, rewind and release are checked against
 * a writer that writes only the kept attempt. The failure tests cover short writes, failed closes,
 * reuse through init, and FileByteSink on a real file and on /dev/full.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "stream_capture.h"
#include "video/core/bit_writer.h"
#include "video/core/headers.h"

namespace zentrova {
namespace {

using testing::CapturedStream;
using testing::MemorySink;
using testing::RecordingReporter;
using testing::SinkLog;
using Bytes = std::vector<uint8_t>;

// A full word leaves no pending bits, so finish adds no padding word, and the bytes come out most
// significant first.
TEST(BitWriter, ThirtyTwoBitsOnAnEmptyAccumulatorAreOneWord) {
    CapturedStream s;
    s.writer.put_bits(0xA1B2C3D4u, 32);
    EXPECT_EQ(s.writer.bit_count(), 32u);
    EXPECT_EQ(s.finish(), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));  // the flush adds nothing
}

// Writing 5 in 3 bits gives 101, which fills the top of the first byte as 1010 0000 = 0xA0. The
// flush then pads the output to four bytes.
TEST(BitWriter, ZeroBitsChangeNothing) {
    CapturedStream s;
    s.writer.put_bits(0xFFFFFFFFu, 0);
    EXPECT_EQ(s.writer.bit_count(), 0u);
    s.writer.put_bits(5, 3);
    s.writer.put_bits(0xFFFFFFFFu, 0);
    EXPECT_EQ(s.writer.bit_count(), 3u);
    EXPECT_EQ(s.finish(), (Bytes{0xA0, 0, 0, 0}));
}

// Only the low n bits of a value are written. 00000 then 111 gives 0x07, and 1110 then 0101 gives
// 0xE5.
TEST(BitWriter, HigherBitsOfNegativeAndWideValuesNeverLeak) {
    CapturedStream s;
    s.writer.put_bits(0, 5);
    s.writer.put_bits(static_cast<uint32_t>(-1), 3);  // 111
    s.writer.put_bits(static_cast<uint32_t>(-2), 4);  // 1110
    s.writer.put_bits(0x12345, 4);                    // 0101
    EXPECT_EQ(s.finish(), (Bytes{0x07, 0xE5, 0, 0}));
}

// The fixed seed makes a failure repeatable. Widths run from 0 to 32, both ends included, and
// every 97th step aligns, which the model mirrors with zeros up to the byte.
TEST(BitWriter, MatchesABitByBitModelOnRandomSequences) {
    std::mt19937 rng(4101);
    CapturedStream s;
    std::vector<bool> model;
    for (int i = 0; i < 100000; ++i) {
        const int n = static_cast<int>(rng() % 33);
        const uint32_t value = static_cast<uint32_t>(rng());
        s.writer.put_bits(value, n);
        for (int b = n - 1; b >= 0; --b) model.push_back((value >> b) & 1);
        if (i % 97 == 0) {
            s.writer.align_bits();
            while (model.size() % 8) model.push_back(false);
        }
        ASSERT_EQ(s.writer.bit_count(), model.size());
    }
    while (model.size() % 32) model.push_back(false);
    const Bytes& bytes = s.finish();
    ASSERT_EQ(bytes.size() * 8, model.size());
    // Bit i is in byte i / 8, counted from that byte's most significant bit.
    for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ((bytes[i / 8] >> (7 - i % 8)) & 1, model[i] ? 1 : 0) << "bit " << i;
    }
}

// Alignment pads only to the next byte, and a second call adds nothing. The 24 bits written after
// 8 already end on a byte, at 32.
TEST(BitWriter, AlignAppendsNothingOnAByteBoundary) {
    CapturedStream s;
    s.writer.align_bits();
    EXPECT_EQ(s.writer.bit_count(), 0u);
    s.writer.put_bits(1, 1);
    s.writer.align_bits();
    EXPECT_EQ(s.writer.bit_count(), 8u);
    s.writer.align_bits();
    EXPECT_EQ(s.writer.bit_count(), 8u);
    s.writer.put_bits(0xFF, 24);
    s.writer.align_bits();
    EXPECT_EQ(s.writer.bit_count(), 32u);
}

// 32768 words make 131072 bytes, which go out in a single write. The word after that stays
// buffered until finish sends it as a 4-byte write. 32767 is the word 00 00 7F FF.
TEST(BitWriter, TheBufferGoesOutInOneWriteAfterExactly32768Words) {
    CapturedStream s;
    for (uint32_t i = 0; i < 32767; ++i) s.writer.put_bits(i, 32);
    EXPECT_TRUE(s.log.write_sizes.empty()) << "nothing is written before the buffer is full";
    s.writer.put_bits(32767, 32);
    ASSERT_EQ(s.log.write_sizes, (std::vector<size_t>{131072}));
    s.writer.put_bits(0xCAFEF00Du, 32);  // first word of the next block
    EXPECT_EQ(s.log.write_sizes.size(), 1u);
    const Bytes& bytes = s.finish();
    EXPECT_EQ(s.log.write_sizes, (std::vector<size_t>{131072, 4}));
    EXPECT_TRUE(s.log.closed);
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()),
              (Bytes{0, 0, 0x7F, 0xFF, 0xCA, 0xFE, 0xF0, 0x0D}));
}

// Going back to a held point: what was coded after it is forgotten, nothing reaches the
// sink while the writer holds (even beyond the usual buffer size), and the stream equals one
// written straight through with only the last attempt.
TEST(BitWriter, RewindForgetsEverythingAfterTheHeldPoint) {
    struct Case {
        const char* name;
        int words_before;   // whole words written before the hold
        int bits_before;    // then a few more bits (an unaligned held point)
        int attempt_words;  // size of each discarded attempt
        int final_words;    // size of the kept attempt
    };
    // The last two cases go past the 32768-word buffer while the writer holds: 50000 discarded
    // words, or 32760 words before the hold plus 40000 kept ones.
    const Case cases[] = {
        {"aligned, small", 3, 0, 10, 5},
        {"unaligned, small", 3, 13, 10, 5},
        {"attempt larger than the buffer", 100, 5, 50000, 7},
        {"kept attempt larger than the buffer", 32760, 21, 30, 40000},
    };
    for (const Case& c : cases) {
        // straight is the reference stream and writes only the final attempt.
        CapturedStream held;
        CapturedStream straight;
        for (BitWriter* w : {&held.writer, &straight.writer}) {
            for (int i = 0; i < c.words_before; ++i) w->put_bits(0x01020304u + i, 32);
            // With a width of 0 nothing is written, so the aligned case holds only whole words.
            w->put_bits(0x1ABC, c.bits_before);
        }
        const size_t writes_before = held.log.write_sizes.size();
        const BitWriter::Mark start = held.writer.hold();
        // Each attempt starts with a rewind. The first rewind is to the current point and changes
        // nothing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            held.writer.rewind(start);
            for (int i = 0; i < c.attempt_words; ++i) held.writer.put_bits(0xDEAD0000u + i, 32);
            // The 3-bit tail leaves each attempt unaligned.
            held.writer.put_bits(1, 3);
        }
        EXPECT_EQ(held.log.write_sizes.size(), writes_before) << c.name << ": written while held";
        // Rewinding after the last attempt must bring bit_count back to the held point.
        held.writer.rewind(start);
        EXPECT_EQ(held.writer.bit_count(), straight.writer.bit_count()) << c.name;
        for (BitWriter* w : {&held.writer, &straight.writer}) {
            for (int i = 0; i < c.final_words; ++i) w->put_bits(0x55AA0000u + i, 32);
            w->put_bits(5, 7);
        }
        // After release, writing goes on as usual, and the 24 trailing bits must match in both
        // streams.
        held.writer.release();
        for (BitWriter* w : {&held.writer, &straight.writer}) w->put_bits(0xC0FFEEu, 24);
        EXPECT_EQ(held.finish(), straight.finish()) << c.name;
    }
}

// 2^27 + 3 words of 32 bits make 2^32 + 96 bits. A 32-bit count would wrap here.
TEST(BitWriter, BitCountGoesBeyondTwoToThe32) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "half a gigabyte of stream: optimised builds only";
#endif
    RecordingReporter reporter;
    SinkLog log;
    BitWriter writer(reporter);
    writer.init(std::make_unique<MemorySink>(log, -1, false));
    const uint64_t words = (uint64_t{1} << 27) + 3;  // 2^32 bits + 96
    for (uint64_t i = 0; i < words; ++i) writer.put_bits(0, 32);
    writer.put_bits(1, 5);
    EXPECT_EQ(writer.bit_count(), (uint64_t{1} << 32) + 96 + 5);
    EXPECT_TRUE(writer.flush_and_close());
}

TEST(BitWriter, StreamLengthIsAMultipleOfFourAfterTheSequenceEnd) {
    for (int extra_bits : {0, 1, 7, 8, 9, 16, 24, 31, 33}) {
        CapturedStream s;
        // A width of 0 writes nothing, so only the extra bits precede the sequence end.
        s.writer.put_bits(0x1FFFFFFFF & 0xFFFFFFFF, 0);
        for (int i = 0; i < extra_bits; ++i) s.writer.put_bits(1, 1);
        EXPECT_TRUE(write_sequence_end(s.writer));
        const Bytes& bytes = s.log.bytes;
        ASSERT_EQ(bytes.size() % 4, 0u) << extra_bits;
        // The end code starts on the byte after the extra bits. With 9 extra bits it takes bytes 2
        // to 5, and two zero bytes bring the stream to 8.
        const size_t end_code = (extra_bits + 7) / 8;
        ASSERT_GE(bytes.size(), end_code + 4);
        EXPECT_EQ(Bytes(bytes.begin() + end_code, bytes.begin() + end_code + 4),
                  (Bytes{0, 0, 1, 0xB7}));
        EXPECT_LE(bytes.size() - end_code - 4, 3u) << "at most 3 zero bytes complete the word";
        for (size_t i = end_code + 4; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
    }
}

TEST(BitWriter, AShortWriteIsReportedOnceAndFailsTheStream) {
    // A budget below 131072 makes the first full-buffer write short. The two buffers after it are
    // never written, and only one error is reported.
    CapturedStream s(/*budget=*/100000);  // less than one 128 KiB block
    for (int i = 0; i < 3 * 32768; ++i) s.writer.put_bits(static_cast<uint32_t>(i), 32);
    EXPECT_TRUE(s.writer.failed());
    EXPECT_EQ(s.reporter.errors, (std::vector<std::string>{"Unable to write to video stream"}));
    EXPECT_EQ(s.log.write_sizes.size(), 1u) << "nothing more is written after a failure";
    // A failed writer refuses the sequence end without a second report, yet the sink is still
    // closed.
    EXPECT_FALSE(write_sequence_end(s.writer));
    EXPECT_EQ(s.reporter.errors.size(), 1u);
    EXPECT_TRUE(s.log.closed);

    // The next stream starts clean.
    SinkLog next;
    // init clears the failure. 0xAB in 8 bits is padded to one word.
    s.writer.init(std::make_unique<MemorySink>(next));
    EXPECT_FALSE(s.writer.failed());
    s.writer.put_bits(0xAB, 8);
    EXPECT_TRUE(s.writer.flush_and_close());
    EXPECT_EQ(next.bytes, (Bytes{0xAB, 0, 0, 0}));
}

TEST(BitWriter, AFailedFinalWriteOrCloseIsReported) {
    {
        // The final 4-byte write goes over the 2-byte budget, so flush_and_close fails.
        CapturedStream s(/*budget=*/2);
        s.writer.put_bits(0x01020304, 32);
        EXPECT_FALSE(s.writer.flush_and_close());
        EXPECT_EQ(s.reporter.errors.size(), 1u);
    }
    {
        RecordingReporter reporter;
        SinkLog log;
        BitWriter writer(reporter);
        // Here only the close fails, and it is reported with the same message as a failed write.
        writer.init(std::make_unique<MemorySink>(log, -1, true, /*close_fails=*/true));
        writer.put_bits(1, 1);
        EXPECT_FALSE(writer.flush_and_close());
        EXPECT_EQ(reporter.errors, (std::vector<std::string>{"Unable to write to video stream"}));
    }
}

TEST(BitWriter, BitsOfAnInterruptedStreamDoNotLeakIntoTheNext) {
    CapturedStream s;
    // init drops these 7 pending bits, so the next stream holds only its own word.
    s.writer.put_bits(0x7F, 7);  // abandoned without a sequence end
    SinkLog next;
    s.writer.init(std::make_unique<MemorySink>(next));
    s.writer.put_bits(0, 32);
    EXPECT_TRUE(s.writer.flush_and_close());
    EXPECT_EQ(next.bytes, (Bytes{0, 0, 0, 0}));
}

TEST(FileByteSink, AFullDiskFailsTheStream) {
    // /dev/full opens, but every write to it fails, and the first write comes once 32768 words
    // have filled the buffer.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto sink = FileByteSink::create("/dev/full");
    ASSERT_NE(sink, nullptr);
    RecordingReporter reporter;
    BitWriter writer(reporter);
    writer.init(std::move(sink));
    for (int i = 0; i < 32768; ++i) writer.put_bits(0x11111111, 32);
    EXPECT_TRUE(writer.failed());
    EXPECT_FALSE(write_sequence_end(writer));
    // The system's reason goes with the message.
    EXPECT_EQ(
        reporter.errors,
        (std::vector<std::string>{"Unable to write to video stream: No space left on device"}));
}

TEST(FileByteSink, WritesTheStreamToTheFile) {
    // The process id in the file name keeps test processes that run at the same time from sharing
    // a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("zentrova_bit_writer_" + std::to_string(::getpid()) + ".m1v");
    auto sink = FileByteSink::create(path.string());
    ASSERT_NE(sink, nullptr);
    RecordingReporter reporter;
    BitWriter writer(reporter);
    writer.init(std::move(sink));
    for (int i = 0; i < 40000; ++i) writer.put_bits(static_cast<uint32_t>(i), 32);
    EXPECT_TRUE(write_sequence_end(writer));
    // 40000 words span one full-buffer write and a final flush. The sequence end adds one word and
    // needs no padding, so the file holds 40001 words.
    EXPECT_EQ(std::filesystem::file_size(path), 4u * 40001);
    std::filesystem::remove(path);
    // The file has been removed, so "missing" has no parent directory and create returns nullptr.
    EXPECT_EQ(FileByteSink::create((path / "missing" / "x").string()), nullptr);
}

}  // namespace
}  // namespace zentrova
