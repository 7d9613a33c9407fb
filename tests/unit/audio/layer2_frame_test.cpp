/*
 * Checks the Layer II frame pieces: the per-sample quantiser at its limits, and the frame
 * quantiser of every kernel set against it, joint subbands included. It also checks the header
 * bytes, that a written frame uses exactly its available bits, and the bit writer's packing, bulk
 * byte writes and write-failure reporting. Tests that write files use one scratch file, removed
 * after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "audio/audio_bit_writer.h"
#include "audio/audio_kernels.h"
#include "audio/audio_tables.h"
#include "audio/bit_allocation.h"
#include "audio/layer2_frame.h"
#include "audio/scale_factors.h"
#include "encoder_harness.h"

namespace zentrova::audio {
namespace {

using testing::read_file;
using testing::scratch_dir;

int levels_of(int quant_class) {
    return kQuantClasses[static_cast<std::size_t>(quant_class)].levels;
}

// Codes of the 3-level class: -1 -> 0, 0 -> 1, 0.5 -> 2.
TEST(QuantiseSample, ThreeLevels) {
    EXPECT_EQ(quantise_sample(-1.0, 0), 0u);
    EXPECT_EQ(quantise_sample(-0.5, 0), 0u);
    // With 3 levels, every input below 0 maps to 0 and every input at or above 0.5 maps to 2. That
    // is why -0.5 and 0.99 share codes with -1 and 0.5.
    EXPECT_EQ(quantise_sample(0.0, 0), 1u);
    EXPECT_EQ(quantise_sample(0.5, 0), 2u);
    EXPECT_EQ(quantise_sample(0.99, 0), 2u);
}

// An input of exactly the scale factor (x = 1) must not produce the all-ones code, which
// is forbidden; every class stays within its levels for inputs in [-1, 1].
TEST(QuantiseSample, StaysWithinLevelsAtFullScale) {
    for (int c = 0; c < 17; ++c) {
        const auto largest = static_cast<uint32_t>(levels_of(c) - 1);
        EXPECT_EQ(quantise_sample(1.0, c), largest) << "class " << c;
        EXPECT_EQ(quantise_sample(-1.0, c), 0u) << "class " << c;
        // Steps x by 0.0625 over 33 values from -1 to 1, and every code must be at most levels -
        // 1.
        for (double x = -1.0; x <= 1.0; x += 0.0625) EXPECT_LE(quantise_sample(x, c), largest);
    }
    // Midpoint: x = 0 gives the middle code.
    EXPECT_EQ(quantise_sample(0.0, 16), 32767u);
    EXPECT_EQ(quantise_sample(0.0, 2), 3u);  // 7 levels
}

// The frame quantiser (run along the subbands) gives each allocated sample the code of
// quantise_sample(); joint subbands code the joint samples in channel 0 only.
TEST(QuantiseFrame, EqualsPerSampleQuantiser) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // A jsbound of 30 equals the sblimit, so no subband is joint. A jsbound of 8 makes subbands 8
    // to 29 joint.
    for (int jsbound : {30, 8}) {
        AudioFrameParams p;
        p.header.mode = jsbound < 30 ? kModeJointStereo : kModeStereo;
        p.actual_mode = p.header.mode;
        p.table = build_allocation_table(1);
        p.sblimit = 30;
        p.jsbound = jsbound;
        AllocationRows allocation{};
        SubbandSamples samples{};
        JointSamples joint{};
        ScaleFactorIndices scf{};
        JointScaleFactors jscf{};
        for (int sb = 0; sb < 30; ++sb) {
            // top is the largest allocation index the subband's field can hold, 2^nbal - 1. Joint
            // subbands copy channel 0's allocation into channel 1, as the encoder does.
            const int top = (1 << p.table.nbal[sb]) - 1;
            allocation[0][sb] = static_cast<int>(random() % (top + 1));
            allocation[1][sb] =
                sb < jsbound ? static_cast<int>(random() % (top + 1)) : allocation[0][sb];
        }
        for (int part = 0; part < 3; ++part)
            for (int s = 0; s < 12; ++s)
                for (int sb = 0; sb < 32; ++sb) {
                    samples[0][part][s][sb] = value(random);
                    samples[1][part][s][sb] = value(random);
                    joint[part][s][sb] = value(random);
                }
        for (int part = 0; part < 3; ++part) {
            // Scale factor indices are computed per channel and part from the channel samples. The
            // joint ones come from the joint samples.
            for (int ch = 0; ch < 2; ++ch)
                scale_factor_indices(samples[ch][part], 32, scf[ch][part].data());
            scale_factor_indices(joint[part], 32, jscf[part].data());
        }
        for (const AudioKernels* kernels : available_audio_kernels()) {
            SampleCodes codes{};
            quantise_frame(p, allocation, samples, joint, scf, jscf, codes, *kernels);
            for (int ch = 0; ch < 2; ++ch)
                for (int part = 0; part < 3; ++part)
                    for (int s = 0; s < 12; ++s)
                        for (int sb = 0; sb < 32; ++sb) {
                            uint32_t expected = 0;
                            // Channel 1 of a joint subband, subbands at or above 30, and zero
                            // allocations must all keep code 0.
                            const bool coded =
                                sb < 30 && (ch == 0 || sb < jsbound) && allocation[ch][sb] != 0;
                            if (coded) {
                                const bool is_joint = sb >= jsbound;
                                // A joint sample is divided by the joint scale factor, not by the
                                // channel's own one.
                                const double x =
                                    is_joint
                                        ? joint[part][s][sb] / kScaleFactorValues[jscf[part][sb]]
                                        : samples[ch][part][s][sb] /
                                              kScaleFactorValues[scf[ch][part][sb]];
                                expected =
                                    quantise_sample(x, p.table.entry[sb][allocation[ch][sb]].quant);
                            }
                            ASSERT_EQ(codes[ch][part][s][sb], expected)
                                << kernels->name << " jsbound " << jsbound << " ch " << ch
                                << " part " << part << " s " << s << " sb " << sb;
                        }
        }
    }
}

class FrameFileTest : public ::testing::Test {
  protected:
    std::filesystem::path path = scratch_dir() / "frame.mp2";
    void TearDown() override { std::filesystem::remove(path); }
};

AudioFrameParams params_for(int kbps, int mode) {
    AudioFrameParams p;
    p.header.mode = mode;
    p.actual_mode = mode;
    p.stereo = mode == kModeSingleChannel ? 1 : 2;
    // The bit rate index is fixed for every kbps given. Only the table choice follows kbps.
    p.header.bitrate_index = 11;  // 224 kbit/s
    p.table = build_allocation_table(choose_allocation_table(kbps, p.stereo, 44100.0));
    p.sblimit = p.table.sblimit;
    p.jsbound = p.sblimit;
    return p;
}

TEST_F(FrameFileTest, HeaderBytes) {
    struct Case {
        int mode;
        int padding;
        uint8_t b2;
        uint8_t b3;
    };
    // The padding bit changes byte 2 only (0xB0 to 0xB2), and the mode changes byte 3 only.
    const Case cases[] = {{kModeStereo, 0, 0xB0, 0x00},
                          {kModeStereo, 1, 0xB2, 0x00},
                          {kModeSingleChannel, 0, 0xB0, 0xC0},
                          {kModeJointStereo, 0, 0xB0, 0x70}};
    for (const Case& c : cases) {
        AudioFrameHeader h;
        h.bitrate_index = 11;
        h.mode = c.mode;
        h.padding_bit = c.padding;
        if (c.mode == kModeJointStereo) h.mode_extension = 3;
        AudioBitWriter w;
        ASSERT_TRUE(w.open(path.string()));
        write_frame_header(w, h);
        ASSERT_TRUE(w.close());
        const auto bytes = read_file(path);
        ASSERT_EQ(bytes.size(), 5u);  // the header and the trailing byte
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xFD);
        EXPECT_EQ(bytes[2], c.b2);
        EXPECT_EQ(bytes[3], c.b3);
    }
}

// A frame fills exactly the bits it was given: sample codes, side info and stuffing.
TEST_F(FrameFileTest, FrameHasExactlyTheAvailableBits) {
    const AudioFrameParams p = params_for(224, kModeStereo);
    SmrRows smr;
    for (auto& row : smr) row.fill(20.0);
    ScfsiRows scfsi{};
    AllocationRows allocation;
    // 731 bytes is 5848 bits. The file below has 732 bytes, the frame plus the trailing byte
    // written on close, as in HeaderBytes.
    const int available = 731 * 8;
    int left = available;
    allocate_bits(p, smr, scfsi, allocation, left);
    SampleCodes codes{};
    ScaleFactorIndices scf{};
    AudioBitWriter w;
    ASSERT_TRUE(w.open(path.string()));
    // The bits that allocate_bits left unspent are passed on and filled with stuffing, so the
    // writer ends on exactly the available count.
    write_frame(w, p, allocation, scfsi, scf, codes, left);
    EXPECT_EQ(w.bits_written(), static_cast<uint64_t>(available));
    ASSERT_TRUE(w.close());
    EXPECT_EQ(read_file(path).size(), 732u);
}

TEST_F(FrameFileTest, BitWriterPacksMostSignificantFirst) {
    AudioBitWriter w;
    // A buffer of 4 bytes forces several flushes during the puts below.
    ASSERT_TRUE(w.open(path.string(), 4));  // small buffer: several flushes
    w.put(0x5, 3);
    w.put_bit(1);
    w.put(0xABCDE, 20);
    w.put(0, 0);
    // Bit trace: 101, 1, then ABCDE gives 10111010 10111100 11011110 (BA BC DE). A zero-width put
    // adds nothing, 32 ones give FF FF FF FF, and the final 11 is padded with zeros to C0. That is
    // 58 bits in all.
    w.put(0xFFFFFFFF, 32);
    w.put(0x3, 2);
    EXPECT_EQ(w.bits_written(), 58u);
    ASSERT_TRUE(w.close());
    const std::vector<uint8_t> expected = {0xBA, 0xBC, 0xDE, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0};
    EXPECT_EQ(read_file(path), expected);
}

// Whole bytes equal byte-wide puts, on a byte boundary (copied through the small buffer) and
// off one.
TEST_F(FrameFileTest, PutBytesEqualsBytewisePuts) {
    std::vector<uint8_t> bytes(23);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    // A lead of 0 keeps the bytes on a byte boundary. A lead of 3 shifts each byte across two
    // output bytes.
    for (int lead : {0, 3}) {
        AudioBitWriter bulk;
        ASSERT_TRUE(bulk.open(path.string(), 4));
        bulk.put(0x5, lead);
        bulk.put_bytes(bytes.data(), bytes.size());
        bulk.put(0x1, 1);
        EXPECT_EQ(bulk.bits_written(), static_cast<uint64_t>(lead + 8 * 23 + 1));
        ASSERT_TRUE(bulk.close());
        const std::vector<uint8_t> from_bulk = read_file(path);
        AudioBitWriter single;
        ASSERT_TRUE(single.open(path.string(), 4));
        single.put(0x5, lead);
        for (uint8_t b : bytes) single.put(b, 8);
        single.put(0x1, 1);
        ASSERT_TRUE(single.close());
        EXPECT_EQ(from_bulk, read_file(path)) << "lead " << lead;
    }
}

// A full disk is a reported failure, not a silently short file.
TEST(AudioBitWriter, WriteFailureIsReported) {
    // Writes to /dev/full fail for lack of space. With a 16-byte buffer, the 100 bytes force
    // flushes, so failed() must be set and close() must return false.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    AudioBitWriter w;
    ASSERT_TRUE(w.open("/dev/full", 16));
    for (int i = 0; i < 100; ++i) w.put(0xAB, 8);
    EXPECT_TRUE(w.failed());
    EXPECT_FALSE(w.close());
}

}  // namespace
}  // namespace zentrova::audio
