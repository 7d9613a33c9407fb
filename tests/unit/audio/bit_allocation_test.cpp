#include <gtest/gtest.h>

#include "audio/bit_allocation.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "audio/audio_tables.h"

namespace zentrova::audio {
namespace {

AudioFrameParams stereo_params(int kbps, int mode = kModeStereo) {
    AudioFrameParams p;
    p.header.mode = mode;
    p.actual_mode = mode;
    p.stereo = mode == kModeSingleChannel ? 1 : 2;
    p.table = build_allocation_table(choose_allocation_table(kbps, p.stereo, 44100.0));
    p.sblimit = p.table.sblimit;
    p.jsbound = p.sblimit;
    return p;
}

SmrRows uniform_smr(double value) {
    SmrRows smr;
    for (auto& row : smr) row.fill(value);
    return smr;
}

// Bit rates per channel up to 48 kbit/s use B.2c, 56 to 80 B.2a, 96 and above B.2b.
TEST(AllocationTable, ChoiceAt44100) {
    struct Case {
        int kbps;
        int stereo;
        int table;
        int sblimit;
    };
    const Case cases[] = {{64, 2, 2, 8},   {96, 2, 2, 8},   {112, 2, 0, 27}, {160, 2, 0, 27},
                          {192, 2, 1, 30}, {224, 2, 1, 30}, {384, 2, 1, 30}, {32, 1, 2, 8},
                          {48, 1, 2, 8},   {56, 1, 0, 27},  {80, 1, 0, 27},  {96, 1, 1, 30},
                          {224, 1, 1, 30}};
    for (const Case& c : cases) {
        const int number = choose_allocation_table(c.kbps, c.stereo, 44100.0);
        EXPECT_EQ(number, c.table) << c.kbps << " kbit/s, " << c.stereo << " channels";
        EXPECT_EQ(build_allocation_table(number).sblimit, c.sblimit) << c.kbps;
    }
    // At 32 kHz nothing exists for 49..55 kbit/s per channel: "Invalid bit rate!".
    EXPECT_EQ(choose_allocation_table(104, 2, 32000.0), -1);
    EXPECT_EQ(choose_allocation_table(112, 2, 48000.0), 0);
}

TEST(AllocationTable, EntriesOfB2b) {
    const AllocationTable t = build_allocation_table(1);
    EXPECT_EQ(t.nbal[0], 4);
    EXPECT_EQ(t.nbal[11], 3);
    EXPECT_EQ(t.nbal[29], 2);
    // Subband 3, index 2: 5 levels, grouped in 7-bit codes.
    const AllocationEntry& e = t.entry[3][2];
    EXPECT_EQ(e.steps, 5);
    EXPECT_EQ(e.bits, 7);
    EXPECT_EQ(e.group, 1);
    EXPECT_EQ(e.quant, 1);
    // Subband 0, index 15: 65535 levels, 16 bits per sample.
    EXPECT_EQ(t.entry[0][15].steps, 65535);
    EXPECT_EQ(t.entry[0][15].group, 3);
    EXPECT_EQ(t.entry[0][15].quant, 16);
    // Index 0 holds the field width.
    EXPECT_EQ(t.entry[0][0].bits, 4);
}

// Only a mask-to-noise ratio below 999999 is ever picked: at that cap nothing gets bits
// and the frame is header, allocation fields and stuffing.
TEST(BitAllocation, MnrAtTheCapIsNeverServed) {
    const AudioFrameParams p = stereo_params(224);
    AllocationRows allocation;
    ScfsiRows scfsi{};
    int adb = 731 * 8;
    allocate_bits(p, uniform_smr(-999999.0), scfsi, allocation, adb);
    for (const auto& row : allocation)
        for (int a : row) EXPECT_EQ(a, 0);
    int fields = 0;
    for (int sb = 0; sb < p.sblimit; ++sb) fields += 2 * p.table.nbal[static_cast<std::size_t>(sb)];
    EXPECT_EQ(adb, 731 * 8 - 32 - fields);
}

// Below the cap the greedy loop goes on while bits remain, also for subbands whose noise is
// already masked: spare bits are spent, not stuffed.
TEST(BitAllocation, SpareBitsAreSpentEvenWhenMasked) {
    const AudioFrameParams p = stereo_params(224);
    AllocationRows allocation;
    ScfsiRows scfsi{};
    int adb = 731 * 8;
    allocate_bits(p, uniform_smr(-100.0), scfsi, allocation, adb);
    int sum = 0;
    for (const auto& row : allocation)
        for (int a : row) sum += a;
    EXPECT_GT(sum, 0);
    EXPECT_GE(adb, 0);
    EXPECT_LT(adb, 60);  // smaller than any step still open
}

// Equal mask-to-noise ratios: the lower subband is served first, and within a subband
// channel 0 before channel 1.
TEST(BitAllocation, TiesGoToLowerSubbandThenChannelZero) {
    const AudioFrameParams p = stereo_params(224);
    ScfsiRows scfsi{};
    for (auto& row : scfsi) row.fill(2);  // one scale factor: 2 + 6 bits of side info
    int fields = 32;
    for (int sb = 0; sb < p.sblimit; ++sb) fields += 2 * p.table.nbal[static_cast<std::size_t>(sb)];
    // Room for one allocation step: 3 levels in subband 0 (twelve 5-bit codes) and side info.
    // Up to 7 bits more still leave too little for anything else.
    const int one_step = 8 + 60;
    for (int extra : {0, 7}) {
        AllocationRows allocation;
        int adb = fields + one_step + extra;
        allocate_bits(p, uniform_smr(10.0), scfsi, allocation, adb);
        EXPECT_EQ(allocation[0][0], 1);
        int others = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int sb = 0; sb < 32; ++sb) others += (ch || sb) ? allocation[ch][sb] : 0;
        EXPECT_EQ(others, 0);
        EXPECT_EQ(adb, extra);
    }
    // Two steps: channel 1 of subband 0 comes before channel 0 of subband 1.
    AllocationRows allocation;
    int adb = fields + 2 * one_step;
    allocate_bits(p, uniform_smr(10.0), scfsi, allocation, adb);
    EXPECT_EQ(allocation[0][0], 1);
    EXPECT_EQ(allocation[1][0], 1);
    EXPECT_EQ(allocation[0][1], 0);
}

TEST(BitAllocation, HigherSmrGetsMoreBitsAndNothingAboveSblimit) {
    const AudioFrameParams p = stereo_params(64);  // B.2c, sblimit 8
    EXPECT_EQ(p.sblimit, 8);
    SmrRows smr = uniform_smr(20.0);
    smr[0][2] = 40.0;
    ScfsiRows scfsi{};
    AllocationRows allocation;
    int adb = 208 * 8;
    allocate_bits(p, smr, scfsi, allocation, adb);
    EXPECT_GT(allocation[0][2], allocation[0][3]);
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 8; sb < 32; ++sb) EXPECT_EQ(allocation[ch][sb], 0);
    EXPECT_GE(adb, 0);
}

// The allocation loop as a plain scan over all subbands and channels for every step: the
// fast selection must give the same allocation and left-over bits.
void scanned_allocation(const AudioFrameParams& p, const SmrRows& smr, const ScfsiRows& scfsi,
                        AllocationRows& allocation, int& adb) {
    const auto sfs = [](int scfsi_value) {
        return 6 * (scfsi_value == 2 ? 1 : scfsi_value == 0 ? 3 : 2);
    };
    const auto bits = [&](int sb, int ba) {
        const AllocationEntry& e = p.table.entry[sb][ba];
        return 12 * e.group * e.bits;
    };
    PerChannelSubband<double> mnr{};
    PerChannelSubband<int> used{};
    for (auto& row : allocation) row.fill(0);
    int ad = adb - 32;
    for (int sb = 0; sb < p.sblimit; ++sb) ad -= (sb < p.jsbound ? p.stereo : 1) * p.table.nbal[sb];
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < p.stereo; ++ch) mnr[ch][sb] = -smr[ch][sb];
    int bspl = 0, bscf = 0, bsel = 0;
    for (;;) {
        double small = 999999.0;
        int msb = -1, mch = -1;
        for (int sb = 0; sb < p.sblimit; ++sb)
            for (int ch = 0; ch < p.stereo; ++ch)
                if (used[ch][sb] != 2 && mnr[ch][sb] < small) {
                    small = mnr[ch][sb];
                    msb = sb;
                    mch = ch;
                }
        if (msb < 0) break;
        const int oth = 1 - mch;
        const bool joint = p.stereo == 2 && msb >= p.jsbound;
        const int ba = allocation[mch][msb];
        int increment = bits(msb, ba + 1), seli = 0, scale = 0;
        if (used[mch][msb] == 1) {
            increment -= bits(msb, ba);
        } else {
            seli = 2;
            scale = sfs(scfsi[mch][msb]);
            if (joint) {
                seli += 2;
                scale += sfs(scfsi[oth][msb]);
            }
        }
        if (ad >= bspl + bscf + bsel + seli + scale + increment) {
            const int next = ++allocation[mch][msb];
            bspl += increment;
            bscf += scale;
            bsel += seli;
            used[mch][msb] = 1;
            mnr[mch][msb] = kSnrByClass[p.table.entry[msb][next].quant + 1] - smr[mch][msb];
            if (next >= (1 << p.table.nbal[msb]) - 1) used[mch][msb] = 2;
        } else {
            used[mch][msb] = 2;
        }
        if (joint) {
            allocation[oth][msb] = allocation[mch][msb];
            used[oth][msb] = used[mch][msb];
            mnr[oth][msb] =
                kSnrByClass[p.table.entry[msb][allocation[oth][msb]].quant + 1] - smr[oth][msb];
        }
    }
    adb = ad - bspl - bscf - bsel;
}

TEST(BitAllocation, SameAsThePlainScan) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> smr_value(-40.0, 60.0);
    std::uniform_int_distribution<int> scfsi_value(0, 3);
    struct Case {
        int kbps;
        int mode;
        int jsbound;
        int adb;
    };
    const Case cases[] = {
        {224, kModeStereo, 30, 731 * 8},      {224, kModeStereo, 30, 732 * 8},
        {64, kModeStereo, 8, 208 * 8},        {128, kModeSingleChannel, 30, 417 * 8},
        {48, kModeSingleChannel, 8, 156 * 8}, {224, kModeJointStereo, 8, 731 * 8},
        {128, kModeJointStereo, 4, 417 * 8},  {384, kModeStereo, 30, 1253 * 8}};
    for (const Case& c : cases) {
        for (int trial = 0; trial < 200; ++trial) {
            AudioFrameParams p = stereo_params(c.kbps, c.mode);
            p.jsbound = std::min(c.jsbound, p.sblimit);
            SmrRows smr;
            ScfsiRows scfsi;
            for (int ch = 0; ch < 2; ++ch)
                for (int sb = 0; sb < 32; ++sb) {
                    // Coarse values make ties common.
                    smr[ch][sb] =
                        trial % 2 ? std::round(smr_value(random) / 10.0) * 10.0 : smr_value(random);
                    // Now and then a slot whose ratio keeps it from ever being picked.
                    if (trial % 5 == 3 && (sb + ch) % 4 == 0) smr[ch][sb] = -1e6;
                    // Or ratios hundreds of dB apart.
                    if (trial % 5 == 1 && (sb + ch) % 5 == 0) smr[ch][sb] = -200.0 - 37.0 * sb;
                    scfsi[ch][sb] = scfsi_value(random);
                }
            AllocationRows fast, plain;
            int adb_fast = c.adb, adb_plain = c.adb;
            allocate_bits(p, smr, scfsi, fast, adb_fast);
            scanned_allocation(p, smr, scfsi, plain, adb_plain);
            ASSERT_EQ(fast, plain) << c.kbps << " trial " << trial;
            ASSERT_EQ(adb_fast, adb_plain) << c.kbps << " trial " << trial;
        }
    }
}

TEST(BitsForNonoise, CountsFieldsSideInfoAndSamples) {
    const AudioFrameParams p = stereo_params(224);
    ScfsiRows scfsi{};
    int fields = 32;
    for (int sb = 0; sb < p.sblimit; ++sb) fields += 2 * p.table.nbal[static_cast<std::size_t>(sb)];
    EXPECT_EQ(bits_for_nonoise(p, uniform_smr(-10.0), scfsi), fields);
    // SMR 5 dB in subband 0 of channel 0 only: the first index whose SNR covers it is 1
    // (3 levels, 7 dB): twelve 5-bit codes, 2 scfsi bits and 3 scale factors.
    SmrRows smr = uniform_smr(-10.0);
    smr[0][0] = 5.0;
    EXPECT_EQ(bits_for_nonoise(p, smr, scfsi), fields + 60 + 2 + 18);
}

TEST(JointStereo, FitsInStereoThenHeaderSaysStereo) {
    AudioFrameParams p = stereo_params(224, kModeJointStereo);
    ScfsiRows scfsi{};
    choose_joint_stereo_bound(p, uniform_smr(-10.0), scfsi, 731 * 8);
    EXPECT_EQ(p.header.mode, kModeStereo);
    EXPECT_EQ(p.header.mode_extension, 0);
    EXPECT_EQ(p.jsbound, p.sblimit);
}

TEST(JointStereo, TooManyBitsPicksTheWidestBoundThatFits) {
    AudioFrameParams p = stereo_params(224, kModeJointStereo);
    ScfsiRows scfsi{};
    // Needs far more than any frame holds: ends at mode_extension 0 (bound 4).
    choose_joint_stereo_bound(p, uniform_smr(200.0), scfsi, 731 * 8);
    EXPECT_EQ(p.header.mode, kModeJointStereo);
    EXPECT_EQ(p.header.mode_extension, 0);
    EXPECT_EQ(p.jsbound, 4);
    // Demands only up to subband 14: bound 16 (mode_extension 3) fits.
    SmrRows smr = uniform_smr(-50.0);
    for (auto& row : smr)
        for (int sb = 0; sb < 14; ++sb) row[sb] = 30.0;
    AudioFrameParams q = stereo_params(224, kModeJointStereo);
    const int stereo_need = bits_for_nonoise(q, smr, scfsi);
    q.jsbound = 16;
    const int joint_need = bits_for_nonoise(q, smr, scfsi);
    ASSERT_LT(joint_need, stereo_need);
    AudioFrameParams r = stereo_params(224, kModeJointStereo);
    choose_joint_stereo_bound(r, smr, scfsi, joint_need);
    EXPECT_EQ(r.header.mode, kModeJointStereo);
    EXPECT_EQ(r.header.mode_extension, 3);
    EXPECT_EQ(r.jsbound, 16);
}

}  // namespace
}  // namespace zentrova::audio
