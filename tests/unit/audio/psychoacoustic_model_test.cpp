#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "audio/psychoacoustic_model.h"

namespace zentrova::audio {
namespace {

std::vector<int16_t> tone_frame(int frame, double frequency, double amplitude,
                                double rate = 44100.0) {
    std::vector<int16_t> s(1152);
    for (int i = 0; i < 1152; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<int16_t>(std::lround(
            amplitude * std::sin(2 * std::numbers::pi * frequency * (1152 * frame + i) / rate)));
    return s;
}

TEST(PsychoacousticModel, SixtyThreePartitionsWithTheDescribedLineCounts) {
    PsychoacousticModel model;
    model.reset();
    std::vector<int16_t> history(kHistorySize), silence(1152);
    SubbandSmr smr;
    ASSERT_TRUE(model.compute(silence.data(), history.data(), 0, 44100.0, smr));
    ASSERT_EQ(model.partition_count(), 63);
    const auto& lines = model.numlines();
    for (int p = 0; p < 10; ++p) EXPECT_EQ(lines[static_cast<std::size_t>(p)], 1) << p;
    EXPECT_EQ(lines.back(), 66);
    int total = 0;
    for (int n : lines) total += n;
    EXPECT_EQ(total, 513);
}

TEST(PsychoacousticModel, SilenceHasFloorEnergyAndStronglyNegativeSmr) {
    PsychoacousticModel model;
    model.reset();
    std::vector<int16_t> history(kHistorySize), silence(1152);
    SubbandSmr smr;
    ASSERT_TRUE(model.compute(silence.data(), history.data(), 0, 44100.0, smr));
    for (int k = 1; k < 512; ++k) ASSERT_EQ(model.energy()[static_cast<std::size_t>(k)], 0.0005);
    for (double v : smr) EXPECT_LT(v, -30.0);
}

// A loud tone raises the SMR of its own subband far above the others.
TEST(PsychoacousticModel, ToneDominatesItsSubband) {
    PsychoacousticModel model;
    model.reset();
    std::vector<int16_t> history(kHistorySize);
    SubbandSmr smr;
    for (int f = 0; f < 3; ++f)
        ASSERT_TRUE(
            model.compute(tone_frame(f, 1000.0, 16384).data(), history.data(), 0, 44100.0, smr));
    // 1000 Hz lies in subband 1 (689..1378 Hz).
    EXPECT_GT(smr[1], 40.0);
    for (int sb = 3; sb < 32; ++sb)
        EXPECT_LT(smr[static_cast<std::size_t>(sb)], smr[1] - 30.0) << sb;
}

// At 48 kHz (DVD) the lines are wider, yet a third of a bark still gives 63 partitions,
// inside the storage the kernels work on and covering every line; a tone still rules its own
// subband (750 Hz wide at 48 kHz), and a faint tone near 20 kHz stays under the threshold in quiet.
TEST(PsychoacousticModel, FortyEightKilohertzTables) {
    PsychoacousticModel model;
    model.reset();
    std::vector<int16_t> history(kHistorySize);
    SubbandSmr smr;
    struct Case {
        double frequency, amplitude;
        int subband;
    };
    for (const Case c : {Case{1000.0, 16384, 1}, Case{10100.0, 16384, 13}}) {
        model.reset();
        std::fill(history.begin(), history.end(), int16_t{0});
        for (int f = 0; f < 3; ++f)
            ASSERT_TRUE(model.compute(tone_frame(f, c.frequency, c.amplitude, 48000.0).data(),
                                      history.data(), 0, 48000.0, smr));
        // The kernels' storage holds 63 partitions and one zero entry after them.
        EXPECT_EQ(model.partition_count(), 63);
        int total = 0;
        for (int n : model.numlines()) total += n;
        EXPECT_EQ(total, 513);
        const auto peak = std::max_element(smr.begin(), smr.end()) - smr.begin();
        EXPECT_EQ(peak, c.subband) << c.frequency;
        EXPECT_GT(smr[static_cast<std::size_t>(c.subband)], 20.0) << c.frequency;
    }
    model.reset();
    std::fill(history.begin(), history.end(), int16_t{0});
    for (int f = 0; f < 3; ++f)
        ASSERT_TRUE(model.compute(tone_frame(f, 19900.0, 64, 48000.0).data(), history.data(), 0,
                                  48000.0, smr));
    EXPECT_LT(smr[26], 0.0);  // 19.5..20.25 kHz
}

// Once two earlier spectra of a steady tone are held, its lines are predictable: cc near 0.
// Noise is not: its lines stay far from 0.
TEST(PsychoacousticModel, SteadyToneBecomesPredictableNoiseDoesNot) {
    PsychoacousticModel model;
    model.reset();
    std::vector<int16_t> history(kHistorySize);
    SubbandSmr smr;
    const int line = 24;  // the tone sits exactly on line 24 (1033.6 Hz)
    const double f = line * 44100.0 / 1024.0;
    for (int frame = 0; frame < 4; ++frame)
        ASSERT_TRUE(
            model.compute(tone_frame(frame, f, 16384).data(), history.data(), 0, 44100.0, smr));
    EXPECT_LT(model.unpredictability()[line], 0.01);

    std::mt19937 random(5);
    std::uniform_int_distribution<int> uniform(-16384, 16384);
    std::vector<int16_t> noise(1152);
    for (int frame = 0; frame < 4; ++frame) {
        for (auto& v : noise) v = static_cast<int16_t>(uniform(random));
        ASSERT_TRUE(model.compute(noise.data(), history.data(), 0, 44100.0, smr));
    }
    double mean = 0.0;
    for (int k = 10; k < 500; ++k) mean += model.unpredictability()[static_cast<std::size_t>(k)];
    EXPECT_GT(mean / 490.0, 0.3);
}

// The rate check returns an error instead of ending the program.
TEST(PsychoacousticModel, UnsupportedRateIsAnError) {
    PsychoacousticModel model;
    model.reset();
    std::vector<int16_t> history(kHistorySize), silence(1152);
    SubbandSmr smr;
    EXPECT_FALSE(model.compute(silence.data(), history.data(), 0, 22050.0, smr));
    EXPECT_EQ(model.error_text(), "error, invalid sampling frequency: 22050 Hz");
    // The next job starts afresh.
    model.reset();
    EXPECT_TRUE(model.compute(silence.data(), history.data(), 0, 44100.0, smr));
    EXPECT_TRUE(model.compute(silence.data(), history.data(), 0, 48000.0, smr));  // tables kept
}

}  // namespace
}  // namespace zentrova::audio
