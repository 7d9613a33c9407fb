#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/pcm_block_reader.h"
#include "memory_pcm_source.h"

namespace zentrova::audio {
namespace {

using testing::MemoryPcmSource;

PcmFormat format_of(uint16_t channels, uint32_t rate, uint16_t bits) {
    PcmFormat f;
    f.channels = channels;
    f.samples_per_second = rate;
    f.bits_per_sample = bits;
    f.block_align = static_cast<uint16_t>(channels * bits / 8);
    return f;
}

// Reads every block of a source; returns the counts.
std::vector<int> read_all(PcmBlockReader& reader, PcmSource& source, int coded_channels,
                          std::vector<PcmBlock>* blocks = nullptr, uint32_t output_rate = 44100) {
    const PcmFormat f = source.format();
    reader.reset();
    EXPECT_TRUE(reader.start(
        source, f, total_output_samples(f, source.length_frames(), output_rate), output_rate));
    std::vector<int> counts;
    PcmBlock block;
    for (int guard = 0; guard < 10000; ++guard) {
        const int n = reader.read_block(coded_channels, block);
        counts.push_back(n);
        if (n == 0) break;
        if (blocks) blocks->push_back(block);
    }
    return counts;
}

TEST(PcmBlockReader, EightBitSamplesAreWidened) {
    const std::vector<uint8_t> bytes = {128, 0, 255, 1, 127};
    MemoryPcmSource source(format_of(1, 44100, 8), bytes, 5);
    PcmBlockReader reader;
    std::vector<PcmBlock> blocks;
    read_all(reader, source, 1, &blocks);
    ASSERT_EQ(blocks.size(), 1u);
    const auto& ch0 = blocks[0].channel[0];
    EXPECT_EQ(ch0[0], 0);
    EXPECT_EQ(ch0[1], -32768);
    EXPECT_EQ(ch0[2], 32512);
    EXPECT_EQ(ch0[3], -32512);
    EXPECT_EQ(ch0[4], -256);
    EXPECT_EQ(ch0[5], 0);  // the partial block is completed with silence
    for (int16_t s : blocks[0].channel[1]) ASSERT_EQ(s, 0);
}

TEST(PcmBlockReader, SixteenBitStereoSplitsChannels) {
    std::vector<uint8_t> bytes;
    for (int n = 0; n < 1152; ++n) {
        const auto l = static_cast<uint16_t>(static_cast<int16_t>(n));
        const auto r = static_cast<uint16_t>(static_cast<int16_t>(-n - 1));
        bytes.insert(bytes.end(), {static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8),
                                   static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8)});
    }
    MemoryPcmSource source(format_of(2, 44100, 16), bytes, 1152);
    PcmBlockReader reader;
    std::vector<PcmBlock> blocks;
    EXPECT_EQ(read_all(reader, source, 2, &blocks), (std::vector<int>{2304, 0}));
    EXPECT_EQ(blocks[0].channel[0][7], 7);
    EXPECT_EQ(blocks[0].channel[1][7], -8);
    EXPECT_EQ(reader.corrupt_sample_count(), 0u);
}

// 11.025 and 22.05 kHz: each sample frame repeated 4 or 2 times (as a pair in stereo), so
// the same duration gives the same number of blocks as at 44.1 kHz.
TEST(PcmBlockReader, LowRatesRepeatSampleFrames) {
    struct Case {
        uint32_t rate;
        int repeat;
    };
    for (const Case c : {Case{22050, 2}, Case{11025, 4}}) {
        const int64_t frames = 3 * 1152 / c.repeat + 10;  // one second would do; keep it short
        std::vector<uint8_t> bytes;
        for (int64_t n = 0; n < frames; ++n) {
            const auto l = static_cast<uint16_t>(static_cast<int16_t>(100 + n));
            const auto r = static_cast<uint16_t>(static_cast<int16_t>(-100 - n));
            bytes.insert(bytes.end(), {static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8),
                                       static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8)});
        }
        MemoryPcmSource low(format_of(2, c.rate, 16), bytes, frames);
        PcmBlockReader reader;
        std::vector<PcmBlock> blocks;
        const auto counts = read_all(reader, low, 2, &blocks);
        // Same count as a 44.1 kHz source of the same duration.
        MemoryPcmSource high(format_of(2, 44100, 16),
                             std::vector<uint8_t>(static_cast<std::size_t>(frames * c.repeat * 4)),
                             frames * c.repeat);
        PcmBlockReader reader44;
        EXPECT_EQ(counts, read_all(reader44, high, 2)) << c.rate;
        ASSERT_EQ(blocks.size(), 4u);
        for (int i = 0; i < 1152; ++i) {
            EXPECT_EQ(blocks[1].channel[0][static_cast<std::size_t>(i)],
                      100 + (1152 + i) / c.repeat);
            EXPECT_EQ(blocks[1].channel[1][static_cast<std::size_t>(i)],
                      -100 - (1152 + i) / c.repeat);
        }
    }
}

// The last block of a length that is not a multiple of 1152 is completed with silence,
// counts as a full block, and the next call returns 0.
TEST(PcmBlockReader, LastPartialBlockCountsFull) {
    MemoryPcmSource mono(format_of(1, 44100, 16), std::vector<uint8_t>(2 * 2000, 0x11), 2000);
    PcmBlockReader reader;
    std::vector<PcmBlock> blocks;
    EXPECT_EQ(read_all(reader, mono, 1, &blocks), (std::vector<int>{1152, 1152, 0}));
    EXPECT_EQ(blocks[1].channel[0][2000 - 1152 - 1], 0x1111);
    EXPECT_EQ(blocks[1].channel[0][2000 - 1152], 0);
    EXPECT_EQ(reader.remaining(), 0);
}

// Sample frames the source fails to deliver become silence and are counted; the count is
// per sample frame, and 8-bit silence is the unsigned midpoint.
TEST(PcmBlockReader, ShortReadsBecomeCountedSilence) {
    struct Case {
        uint16_t channels;
        uint16_t bits;
        uint32_t rate;
        int64_t frames;
        int64_t readable;
        uint64_t corrupt;  // in source sample frames
    };
    const Case cases[] = {
        {2, 16, 44100, 3000, 2000, 1000},
        {1, 8, 44100, 3000, 1500, 1500},
        {2, 8, 22050, 1500, 0, 1500},
        {1, 16, 11025, 1000, 999, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(c.frames * c.channels * c.bits / 8),
                                   c.bits == 8 ? 0xC0 : 0x10);
        MemoryPcmSource source(format_of(c.channels, c.rate, c.bits), bytes, c.frames);
        source.set_readable_frames(c.readable);
        PcmBlockReader reader;
        std::vector<PcmBlock> blocks;
        const auto counts = read_all(reader, source, c.channels == 1 ? 1 : 2, &blocks);
        EXPECT_EQ(reader.corrupt_sample_count(), c.corrupt) << c.frames << "/" << c.readable;
        EXPECT_EQ(counts.back(), 0);
        // The missing part is silent in the coded signal.
        const auto& last = blocks.back().channel[0];
        EXPECT_EQ(last[last.size() - 1], 0);
    }
}

// More than two channels: the first two of each sample frame are coded.
TEST(PcmBlockReader, SixChannelsKeepTheFirstTwo) {
    std::vector<uint8_t> bytes;
    const int64_t frames = 1500;
    for (int64_t n = 0; n < frames; ++n)
        for (int c = 0; c < 6; ++c) {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(c * 1000 + n % 7));
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
    MemoryPcmSource source(format_of(6, 44100, 16), bytes, frames);
    PcmBlockReader reader;
    std::vector<PcmBlock> blocks;
    EXPECT_EQ(read_all(reader, source, 2, &blocks), (std::vector<int>{2304, 2304, 0}));
    EXPECT_EQ(reader.corrupt_sample_count(), 0u);
    for (int i = 0; i < 1152; ++i) {
        ASSERT_EQ(blocks[0].channel[0][static_cast<std::size_t>(i)], i % 7);
        ASSERT_EQ(blocks[0].channel[1][static_cast<std::size_t>(i)], 1000 + i % 7);
    }
}

// 24-bit samples are rounded to the nearest 16-bit value (halves away from zero, the top
// clipped) and need no converter at the output rate.
TEST(PcmBlockReader, TwentyFourBitSamplesAreRounded) {
    const int32_t values[] = {0x7FFFFF, -0x800000, 0x80, 0x7F, -0x80, -0x81, 0x12345, 0};
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        bytes.insert(bytes.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                                   static_cast<uint8_t>(u >> 16)});
    }
    MemoryPcmSource source(format_of(1, 48000, 24), bytes, 8);
    PcmBlockReader reader;
    std::vector<PcmBlock> blocks;
    EXPECT_EQ(read_all(reader, source, 1, &blocks, 48000), (std::vector<int>{1152, 0}));
    EXPECT_FALSE(reader.converting());
    const std::vector<int16_t> expected = {32767, -32768, 1, 0, 0, -1, 0x123, 0};
    EXPECT_EQ(std::vector<int16_t>(blocks[0].channel[0].begin(), blocks[0].channel[0].begin() + 8),
              expected);
}

// A 48 kHz source for 48 kHz output passes unchanged; for 44.1 kHz output, and a 44.1 kHz
// source for 48 kHz output, it goes through the converter and yields the duration's worth
// of output samples.
TEST(PcmBlockReader, OtherRatesAreConvertedToTheOutputRate) {
    struct Case {
        uint32_t rate, output_rate;
        bool converting;
        int64_t output_frames;
    };
    const int64_t seconds_tenth = 4;  // 0.4 s
    for (const Case c : {Case{48000, 48000, false, 19200}, Case{48000, 44100, true, 17640},
                         Case{44100, 48000, true, 19200}, Case{96000, 48000, true, 19200},
                         Case{22050, 48000, true, 19200}}) {
        const int64_t frames = c.rate * seconds_tenth / 10;
        std::vector<uint8_t> bytes;
        for (int64_t n = 0; n < frames; ++n) {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(
                std::lround(8000 * std::sin(2 * 3.14159265358979 * 500.0 * n / c.rate))));
            bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        }
        MemoryPcmSource source(format_of(1, c.rate, 16), bytes, frames);
        EXPECT_EQ(total_output_samples(source.format(), frames, c.output_rate), c.output_frames);
        PcmBlockReader reader;
        std::vector<PcmBlock> blocks;
        const auto counts = read_all(reader, source, 1, &blocks, c.output_rate);
        SCOPED_TRACE(std::to_string(c.rate) + " -> " + std::to_string(c.output_rate));
        EXPECT_EQ(reader.converting(), c.converting);
        EXPECT_EQ(static_cast<int64_t>(blocks.size()), (c.output_frames + 1151) / 1152);
        EXPECT_EQ(counts.back(), 0);
        EXPECT_EQ(reader.corrupt_sample_count(), 0u);
        // The 500 Hz tone at the output rate, sample for sample within the converter's error.
        int worst = 0;
        for (int64_t n = 100; n < c.output_frames - 100; ++n) {
            const double expected =
                8000 * std::sin(2 * 3.14159265358979 * 500.0 * n / c.output_rate);
            const int16_t got = blocks[static_cast<std::size_t>(n / 1152)]
                                    .channel[0][static_cast<std::size_t>(n % 1152)];
            worst = std::max(worst, static_cast<int>(std::lround(std::abs(got - expected))));
        }
        EXPECT_LE(worst, c.converting ? 2 : 1);
    }
}

// Short reads on the converting path: the missing frames become silence in their place in
// time and are counted, and the output keeps its length.
TEST(PcmBlockReader, ConvertedShortReadsBecomeCountedSilence) {
    const int64_t frames = 20000;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(frames * 4), 0x10);
    MemoryPcmSource source(format_of(2, 44100, 16), bytes, frames);
    source.set_readable_frames(15000);
    PcmBlockReader reader;
    std::vector<PcmBlock> blocks;
    const auto counts = read_all(reader, source, 2, &blocks, 48000);
    EXPECT_EQ(reader.corrupt_sample_count(), 5000u);
    EXPECT_EQ(counts.size(), (21769 + 1151) / 1152 + 1);
    EXPECT_EQ(blocks.back().channel[0][100], 0);
    EXPECT_EQ(blocks[5].channel[1][100], 0x1010);
}

}  // namespace
}  // namespace zentrova::audio
