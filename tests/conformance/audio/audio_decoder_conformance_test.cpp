// Our Layer II streams against real decoders (ffmpeg and mpg123): accepted without a word,
// the right number of samples, and close to the source, closer at higher bit rates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conformance/audio/decoder_oracle.h"
#include "support/required_tool.h"
#include "unit/audio/encoder_harness.h"
#include "unit/audio/memory_pcm_source.h"

namespace zentrova::audio {
namespace {

using testing::EncoderHarness;
using testing::MemoryPcmSource;
using testing::Signal;
using testing::SignalRecipe;

// Analysis and synthesis filter banks together delay the signal by 481 samples.
constexpr int kCodecDelay = 481;

using testing_support::require_tool;

// The source as the encoder sees it: 16-bit samples at 44.1 kHz (or at the recipe's rate
// above that), interleaved.
std::vector<int16_t> reference_pcm(const SignalRecipe& recipe) {
    const auto signal = testing::make_signal(recipe);
    const int repeat = recipe.rate < 44100 ? static_cast<int>(44100 / recipe.rate) : 1;
    const int channels = recipe.channels == 1 ? 1 : 2;
    std::vector<int16_t> out;
    for (int64_t n = 0; n < recipe.frames; ++n) {
        int16_t frame[2] = {0, 0};
        for (int c = 0; c < channels; ++c) {
            const double v = signal[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
            if (recipe.bits == 8)
                frame[c] =
                    static_cast<int16_t>((std::clamp(std::lround(v * 128.0), -128L, 127L)) * 256);
            else
                frame[c] =
                    static_cast<int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
        }
        for (int r = 0; r < repeat; ++r)
            for (int c = 0; c < channels; ++c) out.push_back(frame[c]);
    }
    return out;
}

// The first frame whose allocation follows the model: the nine before it use the fixed
// default masking profile, which starves the upper subbands.
constexpr int64_t kFirstModelledSample = 9 * 1152;

// SNR at the known codec delay, from the first modelled frame to the last full frame.
double snr_at_delay(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec,
                    int channels) {
    const int64_t frames = static_cast<int64_t>(ref.size()) / channels;
    double signal = 0.0, error = 0.0;
    for (int64_t f = kFirstModelledSample; f < frames - 1152; ++f)
        for (int c = 0; c < channels; ++c) {
            const auto i = static_cast<std::size_t>(f * channels + c);
            const auto j = static_cast<std::size_t>((f + kCodecDelay) * channels + c);
            if (j >= dec.size()) return -1e9;
            const double r = ref[i];
            signal += r * r;
            error += (dec[j] - r) * (dec[j] - r);
        }
    return error > 0.0 ? 10.0 * std::log10(signal / error) : 200.0;
}

struct Case {
    const char* name;
    Signal signal;
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;
    double seconds;
    int kbps;
    int joint;          // joint stereo requested (the channels then carry the same signal)
    double min_snr_db;  // required of both decoders; for silence the decoded peak is checked
    double sweep_end_hz = 4000.0;
};

// The floors sit a few dB under what the encoder reaches, so a real loss of quality fails
// while rounding differences between decoders do not. The model runs on one frame in ten,
// so signals that change quickly (the fast sweep, noise) are coded with stale masking and
// reach far less than steady ones; 11.025 and 22.05 kHz sources are compared with their
// sample-repeated form, whose images above 20.7 kHz (the highest coded subband) are lost.
const Case kCases[] = {
    {"tone_stereo_16_44k_64", Signal::Tone, 2, 16, 44100, 1.5, 64, 0, 20},
    {"tone_stereo_16_44k_128", Signal::Tone, 2, 16, 44100, 1.5, 128, 0, 24},
    {"tone_stereo_16_44k_192", Signal::Tone, 2, 16, 44100, 1.5, 192, 0, 31},
    {"tone_stereo_16_44k_224", Signal::Tone, 2, 16, 44100, 1.5, 224, 0, 33},
    {"tone_stereo_16_44k_256", Signal::Tone, 2, 16, 44100, 1.5, 256, 0, 37},
    {"tone_stereo_16_44k_320", Signal::Tone, 2, 16, 44100, 1.5, 320, 0, 43},
    {"tone_stereo_16_44k_384", Signal::Tone, 2, 16, 44100, 1.5, 384, 0, 49},
    {"tone_mono_16_44k_224", Signal::Tone, 1, 16, 44100, 1.5, 224, 0, 65},
    {"tone_mono_16_44k_48", Signal::Tone, 1, 16, 44100, 1.5, 48, 0, 42},
    {"sweep_stereo_16_44k_224", Signal::Sweep, 2, 16, 44100, 2.0, 224, 0, 22},
    {"sweep_stereo_16_44k_128", Signal::Sweep, 2, 16, 44100, 2.0, 128, 0, 13},
    {"fast_sweep_stereo_16_44k_224", Signal::Sweep, 2, 16, 44100, 2.0, 224, 0, 10, 16000.0},
    {"noise_stereo_16_44k_224", Signal::Noise, 2, 16, 44100, 1.0, 224, 0, 4},
    {"clicks_mono_16_44k_192", Signal::Clicks, 1, 16, 44100, 1.0, 192, 0, 12},
    {"silence_stereo_16_44k_224", Signal::Silence, 2, 16, 44100, 1.0, 224, 0, 0},
    {"tone_stereo_8_22k_224", Signal::Tone, 2, 8, 22050, 1.5, 224, 0, 18},
    {"tone_mono_8_11k_128", Signal::Tone, 1, 8, 11025, 1.5, 128, 0, 20},
    {"sweep_stereo_16_22k_192", Signal::Sweep, 2, 16, 22050, 1.5, 192, 0, 12},
    {"noise_mono_16_11k_64", Signal::Noise, 1, 16, 11025, 1.0, 64, 0, 5},
    {"tone_stereo_16_44k_odd_length", Signal::Tone, 2, 16, 44100, 1.0113, 224, 0, 33},
    {"tone_joint_16_44k_64", Signal::Tone, 2, 16, 44100, 1.5, 64, 1, 38},
    {"sweep_joint_16_44k_64", Signal::Sweep, 2, 16, 44100, 1.5, 64, 1, 12},
};

struct Outcome {
    double snr_ffmpeg = 0.0;
    double snr_mpg123 = 0.0;
};

std::map<std::string, Outcome>& outcomes() {
    static std::map<std::string, Outcome> table;
    return table;
}

class DecoderConformance : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderConformance, DecodesCleanlyAndCloseToTheSource) {
    const Case& c = GetParam();
    SignalRecipe recipe;
    recipe.signal = c.signal;
    recipe.channels = c.channels;
    recipe.bits = c.bits;
    recipe.rate = c.rate;
    recipe.frames = static_cast<int64_t>(c.seconds * c.rate);
    recipe.identical_channels = c.joint == 1;
    recipe.frequency_end = c.sweep_end_hz;
    auto source = MemoryPcmSource::from_signal(recipe);

    EncoderHarness h;
    h.settings.audio_bit_rate_kbps = c.kbps;
    h.settings.audio_joint_stereo = c.joint;
    const auto dir = testing::scratch_dir();
    const auto path = dir / (std::string(c.name) + ".mp2");
    const auto r = h.run_job(source, path);
    ASSERT_TRUE(r.ran);
    ASSERT_TRUE(h.reporter.errors.empty());

    // The elementary stream ends with one zero byte after its last frame, for the
    // multiplexer's scanner; decoders get the frames alone.
    ASSERT_FALSE(r.stream.empty());
    EXPECT_EQ(r.stream.back(), 0);
    std::filesystem::resize_file(path, r.stream.size() - 1);

    // Joint stereo cases must really contain jointly coded frames.
    if (c.joint == 1) {
        int joint_frames = 0;
        for (std::size_t pos = 0; pos + 4 < r.stream.size();) {
            const int padding = (r.stream[pos + 2] >> 1) & 1;
            joint_frames += (r.stream[pos + 3] >> 6) == 1;
            pos += static_cast<std::size_t>(144 * c.kbps * 1000 / 44100 + padding);
        }
        EXPECT_GT(joint_frames, 0);
    }

    const int channels = c.channels == 1 ? 1 : 2;
    const std::vector<int16_t> ref = reference_pcm(recipe);
    const int64_t frames_44k = static_cast<int64_t>(ref.size()) / channels;
    const int64_t coded_frames = (frames_44k + 1151) / 1152;

    Outcome outcome;
    for (const char* decoder : {"ffmpeg", "mpg123"}) {
        SCOPED_TRACE(decoder);
        if (!require_tool(decoder)) continue;
        const testing::Decoded d = std::string(decoder) == "ffmpeg"
                                       ? testing::decode_with_ffmpeg(path)
                                       : testing::decode_with_mpg123(path);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.diagnostics, "");
        EXPECT_EQ(static_cast<int64_t>(d.samples.size()), coded_frames * 1152 * channels);
        if (c.signal == Signal::Silence) {
            int peak = 0;
            for (int16_t s : d.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
            EXPECT_LE(peak, 1);
            continue;
        }
        const double snr = snr_at_delay(ref, d.samples, channels);
        EXPECT_GE(snr, c.min_snr_db);
        (std::string(decoder) == "ffmpeg" ? outcome.snr_ffmpeg : outcome.snr_mpg123) = snr;
    }
    outcomes()[c.name] = outcome;
    std::printf("    %-32s %4d kbit/s  SNR ffmpeg %6.2f dB  mpg123 %6.2f dB  (floor %.0f)\n",
                c.name, c.kbps, outcome.snr_ffmpeg, outcome.snr_mpg123, c.min_snr_db);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderConformance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.name);
                         });

// DVD targets: Layer II at 48 kHz from a 48 kHz source, and from 44.1 and 32 kHz sources
// through the sample-rate converter. The converter neither delays nor colours the
// signal, so the reference is the source's signal sampled at 48 kHz. The floors sit a few
// dB under what the encoder reaches, as above.
struct DvdCase {
    const char* name;
    Signal signal;
    uint16_t channels;
    uint32_t rate;
    int kbps;
    double min_snr_db;
};

const DvdCase kDvdCases[] = {
    {"dvd_tone_stereo_48k_224", Signal::Tone, 2, 48000, 224, 44},
    {"dvd_tone_stereo_48k_384", Signal::Tone, 2, 48000, 384, 59},
    {"dvd_sweep_stereo_48k_224", Signal::Sweep, 2, 48000, 224, 22},
    {"dvd_tone_mono_48k_192", Signal::Tone, 1, 48000, 192, 52},
    {"dvd_tone_stereo_44k_224", Signal::Tone, 2, 44100, 224, 44},
    {"dvd_tone_stereo_44k_384", Signal::Tone, 2, 44100, 384, 60},
    {"dvd_tone_mono_44k_192", Signal::Tone, 1, 44100, 192, 55},
    {"dvd_tone_stereo_32k_224", Signal::Tone, 2, 32000, 224, 44},
};

class DvdDecoderConformance : public ::testing::TestWithParam<DvdCase> {};

TEST_P(DvdDecoderConformance, DecodesCleanlyAndCloseToTheSource) {
    const DvdCase& c = GetParam();
    constexpr double kSeconds = 1.5;
    SignalRecipe recipe;
    recipe.signal = c.signal;
    recipe.channels = c.channels;
    recipe.rate = c.rate;
    recipe.frames = static_cast<int64_t>(kSeconds * c.rate);
    recipe.frequency_end = 4000.0;
    auto source = MemoryPcmSource::from_signal(recipe);

    EncoderHarness h;
    h.settings.system_type = SystemType::Dvd;
    h.settings.audio_bit_rate_kbps = c.kbps;
    const auto path = testing::scratch_dir() / (std::string(c.name) + ".mp2");
    const auto r = h.run_job(source, path);
    ASSERT_TRUE(r.ran);
    ASSERT_TRUE(h.reporter.errors.empty());
    std::filesystem::resize_file(path, r.stream.size() - 1);

    SignalRecipe at48 = recipe;
    at48.rate = 48000;
    at48.frames = static_cast<int64_t>(kSeconds * 48000);
    const std::vector<int16_t> ref = reference_pcm(at48);
    const int channels = c.channels == 1 ? 1 : 2;
    const int64_t coded_frames = (at48.frames + 1151) / 1152;

    Outcome outcome;
    for (const char* decoder : {"ffmpeg", "mpg123"}) {
        SCOPED_TRACE(decoder);
        if (!require_tool(decoder)) continue;
        const bool ffmpeg = std::string(decoder) == "ffmpeg";
        const testing::Decoded d =
            ffmpeg ? testing::decode_with_ffmpeg(path) : testing::decode_with_mpg123(path);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.diagnostics, "");
        EXPECT_EQ(static_cast<int64_t>(d.samples.size()), coded_frames * 1152 * channels);
        const double snr = snr_at_delay(ref, d.samples, channels);
        EXPECT_GE(snr, c.min_snr_db);
        (ffmpeg ? outcome.snr_ffmpeg : outcome.snr_mpg123) = snr;
    }
    // The decoders report the rate of the header.
    if (!require_tool("ffprobe")) return;
    const std::string probe =
        "ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 '" + path.string() + "'";
    FILE* pipe = ::popen(probe.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(std::string(line), "48000\n");
    std::printf("    %-32s %4d kbit/s  SNR ffmpeg %6.2f dB  mpg123 %6.2f dB  (floor %.0f)\n",
                c.name, c.kbps, outcome.snr_ffmpeg, outcome.snr_mpg123, c.min_snr_db);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, DvdDecoderConformance, ::testing::ValuesIn(kDvdCases),
                         [](const ::testing::TestParamInfo<DvdCase>& p) {
                             return std::string(p.param.name);
                         });

// The same tone coded at rising bit rates decodes with rising SNR.
TEST(DecoderConformanceSummary, SnrRisesWithTheBitRate) {
    if (!require_tool("ffmpeg")) return;
    double previous = -1e9;
    for (int kbps : {64, 128, 192, 224, 256, 320, 384}) {
        SignalRecipe recipe;
        recipe.frames = 44100;
        auto source = MemoryPcmSource::from_signal(recipe);
        EncoderHarness h;
        h.settings.audio_bit_rate_kbps = kbps;
        const auto path = testing::scratch_dir() / ("rising_" + std::to_string(kbps) + ".mp2");
        const auto r = h.run_job(source, path);
        ASSERT_TRUE(r.ran);
        std::filesystem::resize_file(path, r.stream.size() - 1);
        const auto d = testing::decode_with_ffmpeg(path);
        const double snr = snr_at_delay(reference_pcm(recipe), d.samples, 2);
        std::printf("    1 kHz tone stereo %3d kbit/s: %6.2f dB\n", kbps, snr);
        EXPECT_GT(snr, previous + 1.0) << kbps;
        previous = snr;
        std::filesystem::remove(path);
    }
}

// The delay between source and decoded signal is the filter banks' 481 samples, found by
// search on signals that do not repeat.
TEST(DecoderConformanceSummary, DelayIsTheFilterBankDelay) {
    if (!require_tool("ffmpeg")) return;
    for (Signal signal : {Signal::Sweep, Signal::Noise}) {
        SignalRecipe recipe;
        recipe.signal = signal;
        recipe.frames = 30000;
        auto source = MemoryPcmSource::from_signal(recipe);
        EncoderHarness h;
        const auto path = testing::scratch_dir() / "delay.mp2";
        const auto r = h.run_job(source, path);
        ASSERT_TRUE(r.ran);
        std::filesystem::resize_file(path, r.stream.size() - 1);
        const auto d = testing::decode_with_ffmpeg(path);
        const auto cmp = testing::compare_with_source(reference_pcm(recipe), d.samples, 2);
        EXPECT_EQ(cmp.delay, kCodecDelay);
        std::filesystem::remove(path);
    }
}

// mpg123 also takes the stream as written, trailing zero byte included.
TEST(DecoderConformanceSummary, Mpg123AcceptsTheTrailingZeroByte) {
    if (!require_tool("mpg123")) return;
    SignalRecipe recipe;
    recipe.frames = 20000;
    auto source = MemoryPcmSource::from_signal(recipe);
    EncoderHarness h;
    const auto path = testing::scratch_dir() / "raw.mp2";
    ASSERT_TRUE(h.run_job(source, path).ran);
    const auto d = testing::decode_with_mpg123(path);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.diagnostics, "");
    EXPECT_EQ(d.samples.size(), 18u * 1152 * 2);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace zentrova::audio
