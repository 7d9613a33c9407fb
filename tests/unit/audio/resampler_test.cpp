// The sample-rate converter between the source's rate and the encoder's: its passband keeps
// the level of tones, its output lines up with its input, and it delivers the length the
// rates promise.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/resampler.h"

namespace zentrova::audio {
namespace {

std::vector<int16_t> tone(double frequency, double rate, int64_t frames, int channels,
                          double amplitude = 0.5) {
    std::vector<int16_t> out;
    for (int64_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<int16_t>(std::lround(
                amplitude * 32767.0 * std::sin(2 * std::numbers::pi * frequency * n / rate))));
    return out;
}

std::vector<int16_t> convert(const std::vector<int16_t>& in, double from, double to, int channels) {
    Resampler r(from, to, channels);
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<int16_t> out;
    // Feeds odd-sized pieces, as the block reader does.
    const std::size_t frames = in.size() / static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min<std::size_t>(frames - at, 1000 + at % 333);
        r.push(in.data() + at * static_cast<std::size_t>(channels), n, out);
        at += n;
    }
    r.finish(out);
    return out;
}

// Amplitude and phase of the sine of `frequency` in channel 0, by projection over the
// middle half of the signal (away from the filter's start and end).
struct Fit {
    double amplitude;
    double phase;     // radians, relative to a sine starting at sample 0
    double residual;  // RMS of what is left, in units of full scale
};

Fit fit_tone(const std::vector<int16_t>& s, int channels, double frequency, double rate) {
    const auto frames = static_cast<int64_t>(s.size()) / channels;
    const int64_t begin = frames / 4;
    const int64_t end = frames * 3 / 4;
    double a = 0.0, b = 0.0;
    for (int64_t n = begin; n < end; ++n) {
        const double w = 2 * std::numbers::pi * frequency * n / rate;
        const double v = s[static_cast<std::size_t>(n * channels)] / 32767.0;
        a += v * std::sin(w);
        b += v * std::cos(w);
    }
    a *= 2.0 / static_cast<double>(end - begin);
    b *= 2.0 / static_cast<double>(end - begin);
    double left = 0.0;
    for (int64_t n = begin; n < end; ++n) {
        const double w = 2 * std::numbers::pi * frequency * n / rate;
        const double v = s[static_cast<std::size_t>(n * channels)] / 32767.0;
        left += std::pow(v - a * std::sin(w) - b * std::cos(w), 2);
    }
    return {std::hypot(a, b), std::atan2(b, a), std::sqrt(left / static_cast<double>(end - begin))};
}

struct Case {
    double from, to;
    int channels;
};

const Case kCases[] = {{44100, 48000, 2}, {48000, 44100, 2}, {96000, 48000, 2},
                       {32000, 44100, 1}, {22050, 48000, 1}, {88200, 44100, 2}};

TEST(Resampler, PassbandKeepsTheLevelOfTonesWithinATenthOfADecibel) {
    for (const Case& c : kCases) {
        for (double frequency : {1000.0, 15000.0}) {
            // A 15 kHz tone does not exist below 30 kHz.
            if (frequency >= std::min(c.from, c.to) / 2 * 0.9) continue;
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " +
                         std::to_string(frequency) + " Hz");
            const auto in = tone(frequency, c.from, static_cast<int64_t>(c.from / 2), c.channels);
            const auto out = convert(in, c.from, c.to, c.channels);
            const Fit before = fit_tone(in, c.channels, frequency, c.from);
            const Fit after = fit_tone(out, c.channels, frequency, c.to);
            const double change_db = 20.0 * std::log10(after.amplitude / before.amplitude);
            std::printf("    %6.0f -> %6.0f Hz  %5.0f Hz tone: %+.4f dB, residual %.1f dB\n",
                        c.from, c.to, frequency, change_db, 20 * std::log10(after.residual));
            EXPECT_LT(std::abs(change_db), 0.1);
            // Nothing but the tone comes out: the rest is at the level of 16-bit rounding.
            EXPECT_LT(20 * std::log10(after.residual), -90.0);
            // No delay: the tone keeps its phase (1/100 of a sample at 15 kHz is 0.02 rad).
            EXPECT_NEAR(after.phase, before.phase, 0.02);
        }
    }
}

TEST(Resampler, OutputLengthFollowsTheRatio) {
    for (const Case& c : kCases) {
        const int64_t frames = 12345;
        const auto out = convert(tone(440, c.from, frames, c.channels), c.from, c.to, c.channels);
        const double expected = frames * c.to / c.from;
        EXPECT_NEAR(static_cast<double>(out.size()) / c.channels, expected, 1.0)
            << c.from << " -> " << c.to;
    }
}

// Full scale stays full scale: the rounding to 16 bits clips instead of wrapping.
TEST(Resampler, FullScaleClipsInsteadOfWrapping) {
    const auto in = tone(1000, 44100, 22050, 1, 1.0);
    const auto out = convert(in, 44100, 48000, 1);
    for (std::size_t i = 1; i < out.size(); ++i)
        ASSERT_LT(std::abs(out[i] - out[i - 1]), 6000) << "jump at " << i;
}

}  // namespace
}  // namespace zentrova::audio
