#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "audio/audio_encoder.h"
#include "audio/bit_allocation.h"
#include "encoder_harness.h"
#include "memory_pcm_source.h"

namespace zentrova::audio {
namespace {

using testing::EncoderHarness;
using testing::MemoryPcmSource;
using testing::Signal;
using testing::SignalRecipe;

struct Frame {
    std::size_t offset;
    std::size_t size;
    int padding;
};

// Splits a stream into frames by their headers (Layer II); the stream must end with the
// single zero byte after its last frame.
std::vector<Frame> split_frames(const std::vector<uint8_t>& s) {
    static constexpr int kRates[15] = {0,   32,  48,  56,  64,  80,  96, 112,
                                       128, 160, 192, 224, 256, 320, 384};
    static constexpr int kSamplingRates[4] = {44100, 48000, 32000, 0};
    std::vector<Frame> frames;
    std::size_t pos = 0;
    while (pos + 4 <= s.size()) {
        EXPECT_EQ(s[pos], 0xFF) << "at " << pos;
        EXPECT_EQ(s[pos + 1] & 0xF0, 0xF0) << "at " << pos;
        if (s[pos] != 0xFF) return frames;
        const int padding = (s[pos + 2] >> 1) & 1;
        const int index = s[pos + 2] >> 4;
        const int rate = kSamplingRates[(s[pos + 2] >> 2) & 3];
        if (rate == 0) return frames;
        const auto size = static_cast<std::size_t>(144 * kRates[index] * 1000 / rate + padding);
        frames.push_back({pos, size, padding});
        pos += size;
    }
    EXPECT_EQ(pos + 1, s.size());
    if (pos < s.size()) {
        EXPECT_EQ(s[pos], 0);
    }
    return frames;
}

MemoryPcmSource source_of(Signal signal, uint16_t channels, int64_t frames, uint32_t rate = 44100,
                          uint16_t bits = 16) {
    SignalRecipe recipe;
    recipe.signal = signal;
    recipe.channels = channels;
    recipe.frames = frames;
    recipe.rate = rate;
    recipe.bits = bits;
    return MemoryPcmSource::from_signal(recipe);
}

class AudioEncoderTest : public ::testing::Test {
  protected:
    std::filesystem::path out = testing::scratch_dir() / "out.mp2";
    void TearDown() override { std::filesystem::remove(out); }
};

TEST_F(AudioEncoderTest, StereoHeadersAndThePaddingPatternAt224) {
    EncoderHarness h;
    auto source = source_of(Signal::Tone, 2, 20 * 1152);
    const auto r = h.run_job(source, out);
    ASSERT_TRUE(r.ran);
    EXPECT_TRUE(h.reporter.errors.empty());
    const auto frames = split_frames(r.stream);
    ASSERT_EQ(frames.size(), 20u);
    // 731.43 slots a frame: 0, 1, 0, 1, 0, 1, 0 repeated, the first unpadded.
    const int pattern[7] = {0, 1, 0, 1, 0, 1, 0};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].padding, pattern[i % 7]) << "frame " << i;
        const uint8_t* b = &r.stream[frames[i].offset];
        EXPECT_EQ(b[0], 0xFF);
        EXPECT_EQ(b[1], 0xFD);
        EXPECT_EQ(b[2], frames[i].padding ? 0xB2 : 0xB0);
        EXPECT_EQ(b[3], 0x00);
    }
}

TEST_F(AudioEncoderTest, MonoSourceIsCodedSingleChannel) {
    EncoderHarness h;
    auto source = source_of(Signal::Tone, 1, 3 * 1152);
    const auto r = h.run_job(source, out);
    ASSERT_TRUE(r.ran);
    const auto frames = split_frames(r.stream);
    ASSERT_EQ(frames.size(), 3u);
    for (const Frame& f : frames) EXPECT_EQ(r.stream[f.offset + 3], 0xC0);
}

// At 128 kbit/s (417.96 slots) nearly every frame is padded.
TEST_F(AudioEncoderTest, PaddingAt128) {
    EncoderHarness h;
    h.settings.audio_bit_rate_kbps = 128;
    auto source = source_of(Signal::Noise, 2, 60 * 1152);
    const auto frames = split_frames(h.run_job(source, out).stream);
    ASSERT_EQ(frames.size(), 60u);
    int padded = 0;
    for (const Frame& f : frames) padded += f.padding;
    EXPECT_GE(padded, 57);
    EXPECT_LT(padded, 60);
}

TEST_F(AudioEncoderTest, SixtyFourKbitStereoCodesEightSubbands) {
    EncoderHarness h;
    h.settings.audio_bit_rate_kbps = 64;
    int frames_seen = 0;
    h.encoder.set_frame_observer([&](const AudioFrameTrace& t) {
        ++frames_seen;
        EXPECT_EQ(t.params.table.number, 2);
        EXPECT_EQ(t.params.sblimit, 8);
        for (int ch = 0; ch < 2; ++ch)
            for (int sb = 8; sb < 32; ++sb) EXPECT_EQ(t.allocation[ch][sb], 0);
    });
    auto source = source_of(Signal::Noise, 2, 12 * 1152);
    ASSERT_TRUE(h.run_job(source, out).ran);
    EXPECT_EQ(frames_seen, 12);
}

// The first nine frames of every job use the default profile; the tenth is the first from
// the model. Nothing of one job's masking reaches the next.
TEST_F(AudioEncoderTest, SmrHistoryStartsAfreshWithEveryJob) {
    EncoderHarness h;
    std::vector<bool> from_model;
    std::vector<SmrRows> smrs;
    h.encoder.set_frame_observer([&](const AudioFrameTrace& t) {
        from_model.push_back(t.smr_from_model);
        smrs.push_back(t.smr);
    });
    auto first = source_of(Signal::Noise, 2, 12 * 1152);
    ASSERT_TRUE(h.run_job(first, out).ran);
    ASSERT_EQ(from_model.size(), 12u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(from_model[static_cast<std::size_t>(i)]) << i;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(smrs[static_cast<std::size_t>(i)][static_cast<std::size_t>(ch)],
                      kDefaultSmrProfile);
    }
    EXPECT_TRUE(from_model[9]);
    EXPECT_FALSE(from_model[10]);
    EXPECT_EQ(smrs[10], smrs[9]);
    EXPECT_EQ(h.encoder.smr_frame_counter(), 12);

    // The second job starts from the default profile again; its 10th frame is the model's.
    from_model.clear();
    smrs.clear();
    auto second = source_of(Signal::Tone, 2, 10 * 1152);
    ASSERT_TRUE(h.run_job(second, out).ran);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(smrs[0][static_cast<std::size_t>(ch)], kDefaultSmrProfile);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(from_model[static_cast<std::size_t>(i)], i == 9) << i;
}

// The same clip gives the same bytes alone and after another job.
TEST_F(AudioEncoderTest, SameClipSameBytesAloneAndAfterAnotherJob) {
    auto clip = source_of(Signal::Tone, 2, 25 * 1152);
    EncoderHarness alone;
    const std::vector<uint8_t> first = alone.run_job(clip, out).stream;
    ASSERT_FALSE(first.empty());

    EncoderHarness after;
    auto other = source_of(Signal::Noise, 2, 23 * 1152);
    ASSERT_TRUE(after.run_job(other, out).ran);
    auto again = source_of(Signal::Tone, 2, 25 * 1152);
    EXPECT_EQ(after.run_job(again, out).stream, first);
}

// Digital silence: once the model has run, no subband needs bits to keep its noise masked.
TEST_F(AudioEncoderTest, SilenceNeedsNoBitsOnceModelled) {
    EncoderHarness h;
    std::vector<int> needed;
    int fixed = 0;
    h.encoder.set_frame_observer([&](const AudioFrameTrace& t) {
        const ScfsiRows scfsi{};
        needed.push_back(bits_for_nonoise(t.params, t.smr, scfsi));
        fixed = 32;
        for (int sb = 0; sb < t.params.sblimit; ++sb) fixed += 2 * t.params.table.nbal[sb];
    });
    auto source = source_of(Signal::Silence, 2, 14 * 1152);
    ASSERT_TRUE(h.run_job(source, out).ran);
    ASSERT_EQ(needed.size(), 14u);
    EXPECT_GT(needed[8], fixed);  // the default profile asks for bits
    for (std::size_t i = 9; i < needed.size(); ++i) EXPECT_EQ(needed[i], fixed) << i;
    for (double v : h.encoder.held_smr()[0]) EXPECT_LT(v, -30.0);
}

TEST_F(AudioEncoderTest, TwentyTwoKhzGivesTheFrameCountOfFortyFourKhz) {
    for (uint32_t rate : {11025u, 22050u}) {
        EncoderHarness low;
        auto slow = source_of(Signal::Tone, 2, 3 * rate / 10, rate);
        const auto a = split_frames(low.run_job(slow, out).stream);
        EncoderHarness high;
        auto fast = source_of(Signal::Tone, 2, 3 * 44100 / 10);
        const auto b = split_frames(high.run_job(fast, out).stream);
        EXPECT_EQ(a.size(), b.size()) << rate;
        EXPECT_EQ(a.size(), 12u);  // 13230 sample frames: 11.48 frames, the last one padded
    }
}

// DVD targets are coded at 48 kHz whatever the source's rate: sampling_frequency 1 in every
// header, 672-byte frames at 224 kbit/s (a whole number of bytes, so never padded), and the
// duration's worth of frames; a source at another rate is converted, and the log says so.
TEST_F(AudioEncoderTest, DvdIsCodedAtFortyEightKilohertz) {
    struct Case {
        uint32_t rate;
        uint16_t channels, bits;
    };
    for (const Case c : {Case{44100, 2, 16}, Case{48000, 2, 16}, Case{22050, 1, 8},
                         Case{32000, 2, 16}, Case{96000, 1, 16}}) {
        SCOPED_TRACE(c.rate);
        EncoderHarness h;
        h.settings.system_type = SystemType::Dvd;
        auto source = source_of(Signal::Tone, c.channels, c.rate / 2, c.rate, c.bits);
        const auto r = h.run_job(source, out);
        ASSERT_TRUE(r.ran);
        EXPECT_TRUE(h.reporter.errors.empty());
        const auto frames = split_frames(r.stream);
        ASSERT_EQ(frames.size(), 21u);  // 24 000 samples at 48 kHz
        for (const Frame& f : frames) {
            EXPECT_EQ(f.size, 672u);
            EXPECT_EQ(r.stream[f.offset + 1], 0xFD);
            EXPECT_EQ(r.stream[f.offset + 2], 0xB4);  // 224 kbit/s, 48 kHz, no padding
            EXPECT_EQ(r.stream[f.offset + 3], c.channels == 1 ? 0xC0 : 0x00);
        }
        const bool converted = std::count(h.reporter.logs.begin(), h.reporter.logs.end(),
                                          "      Sample rate converted from " +
                                              std::to_string(c.rate) + " Hz to 48000 Hz") == 1;
        EXPECT_EQ(converted, c.rate != 48000);
    }
}

// Other targets keep 44.1 kHz; a source rate the sample repetition cannot reach is
// converted instead of refused.
TEST_F(AudioEncoderTest, OtherTargetsConvertOtherRatesToFortyFourKilohertz) {
    for (uint32_t rate : {48000u, 32000u, 96000u}) {
        EncoderHarness h;
        auto source = source_of(Signal::Tone, 2, rate / 2, rate);
        const auto r = h.run_job(source, out);
        ASSERT_TRUE(r.ran) << rate;
        const auto frames = split_frames(r.stream);
        EXPECT_EQ(frames.size(), 20u) << rate;  // 22 050 samples at 44.1 kHz
        for (const Frame& f : frames) EXPECT_EQ(r.stream[f.offset + 2] & 0x0C, 0) << rate;
    }
}

// With LPCM chosen for a DVD the stream is the 48 kHz samples themselves: 16-bit big-endian
// stereo, a mono source heard in both channels, 8-bit samples widened, no padding after
// the last sample frame. LPCM has no bit rate to check.
TEST_F(AudioEncoderTest, DvdLpcmIsTheSourceAsBigEndianStereo) {
    struct Case {
        uint16_t channels, bits;
    };
    for (const Case c : {Case{2, 16}, Case{1, 16}, Case{1, 8}, Case{2, 8}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits));
        EncoderHarness h;
        h.settings.system_type = SystemType::Dvd;
        h.settings.dvd_audio = DvdAudio::Lpcm;
        h.settings.audio_bit_rate_kbps = 0;
        auto source = source_of(Signal::Sweep, c.channels, 3000, 48000, c.bits);
        std::vector<uint8_t> raw(3000u * c.channels * c.bits / 8);
        ASSERT_EQ(source.read(0, 3000, raw.data(), raw.size()).frames, 3000);
        const auto r = h.run_job(source, out);
        ASSERT_TRUE(r.prepared);
        ASSERT_TRUE(r.ran);
        ASSERT_EQ(r.stream.size(), 3000u * 4);
        for (std::size_t n = 0; n < 3000; ++n) {
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const std::size_t from = (n * c.channels + (c.channels == 1 ? 0 : ch)) * c.bits / 8;
                const int16_t expected =
                    c.bits == 8 ? static_cast<int16_t>((raw[from] - 128) * 256)
                                : static_cast<int16_t>(raw[from] | (raw[from + 1] << 8));
                const auto got = static_cast<int16_t>((r.stream[n * 4 + ch * 2] << 8) |
                                                      r.stream[n * 4 + ch * 2 + 1]);
                ASSERT_EQ(got, expected) << "frame " << n << " channel " << ch;
            }
        }
    }
    // A 44.1 kHz source is converted: 0.1 s give 4800 sample frames.
    EncoderHarness h;
    h.settings.system_type = SystemType::Dvd;
    h.settings.dvd_audio = DvdAudio::Lpcm;
    auto source = source_of(Signal::Tone, 2, 4410);
    const auto r = h.run_job(source, out);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.stream.size(), 4800u * 4);
}

TEST_F(AudioEncoderTest, SetUpErrors) {
    struct Case {
        uint32_t rate;
        uint16_t bits;
        const char* message;
    };
    // Every rate from 11.025 to 96 kHz is converted; 8, 16 and 24-bit samples are read.
    const Case cases[] = {
        {8000, 16,
         "Samples per Sec = 8000\ninput avi audio sample rate must be between 11.025 and 96 kHz!"},
        {11024, 8,
         "Samples per Sec = 11024\ninput avi audio sample rate must be between 11.025 and 96 "
         "kHz!"},
        {96001, 16,
         "Samples per Sec = 96001\ninput avi audio sample rate must be between 11.025 and 96 "
         "kHz!"},
        {44100, 32, "Bits per Sample = 32\ninput avi audio must be 8, 16 or 24 bit!"},
        {48000, 12, "Bits per Sample = 12\ninput avi audio must be 8, 16 or 24 bit!"},
    };
    for (const Case& c : cases) {
        EncoderHarness h;
        auto source = source_of(Signal::Tone, 2, 1152);
        PcmFormat f = source.format();
        f.samples_per_second = c.rate;
        f.bits_per_sample = c.bits;
        source.set_format(f);
        const auto r = h.run_job(source, out);
        EXPECT_TRUE(r.prepared);
        EXPECT_FALSE(r.ran);
        ASSERT_EQ(h.reporter.errors.size(), 1u);
        EXPECT_EQ(h.reporter.errors[0], c.message);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(AudioEncoderTest, IllegalBitRateFailsPrepare) {
    struct Case {
        int layer;
        int kbps;
        bool legal;
    };
    const Case cases[] = {{2, 224, true},  {2, 384, true}, {2, 32, true},  {2, 100, false},
                          {2, 448, false}, {2, 0, false},  {1, 448, true}, {1, 56, false}};
    for (const Case& c : cases) {
        EncoderHarness h;
        h.settings.audio_layer = c.layer;
        h.settings.audio_bit_rate_kbps = c.kbps;
        EXPECT_EQ(h.encoder.prepare(), c.legal) << c.layer << "/" << c.kbps;
        if (!c.legal) {
            ASSERT_EQ(h.reporter.errors.size(), 1u);
            EXPECT_EQ(h.reporter.errors[0], "Bitrate " + std::to_string(c.kbps) +
                                                " not legal for layer " + std::to_string(c.layer) +
                                                ".");
        }
    }
}

TEST_F(AudioEncoderTest, UncreatableOutputIsReported) {
    EncoderHarness h;
    auto source = source_of(Signal::Tone, 2, 1152);
    const auto path = testing::scratch_dir() / "no such folder" / "a.mp2";
    const auto r = h.run_job(source, path);
    EXPECT_FALSE(r.ran);
    ASSERT_EQ(h.reporter.errors.size(), 1u);
    EXPECT_EQ(h.reporter.errors[0], "Could not create \"" + path.string() + "\".");
}

// A full disk fails the run with a message; the stream is not passed off as complete.
TEST_F(AudioEncoderTest, FullDiskFailsTheRun) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EncoderHarness h;
    auto source = source_of(Signal::Noise, 2, 30 * 1152);
    const auto r = h.run_job(source, "/dev/full");
    EXPECT_FALSE(r.ran);
    ASSERT_EQ(h.reporter.errors.size(), 1u);
    EXPECT_EQ(h.reporter.errors[0], "Could not write \"/dev/full\".");
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(AudioEncoderTest, MissingSamplesAreCountedAndLoggedAtStop) {
    EncoderHarness h;
    auto source = source_of(Signal::Tone, 2, 5000);
    source.set_readable_frames(4000);
    ASSERT_TRUE(h.run_job(source, out).ran);
    EXPECT_EQ(h.encoder.corrupt_sample_count(), 1000u);
    EXPECT_EQ(h.reporter.logs,
              std::vector<std::string>{"Warning : 1000 corrupt audio samples replaced by 0 data!"});

    EncoderHarness clean;
    auto whole = source_of(Signal::Tone, 2, 5000);
    ASSERT_TRUE(clean.run_job(whole, out).ran);
    EXPECT_TRUE(clean.reporter.logs.empty());
}

TEST_F(AudioEncoderTest, ProgressRisesToOneHundred) {
    EncoderHarness h;
    auto source = source_of(Signal::Tone, 2, 200 * 1152);
    ASSERT_TRUE(h.run_job(source, out).ran);
    ASSERT_FALSE(h.reporter.percents.empty());
    for (std::size_t i = 1; i < h.reporter.percents.size(); ++i)
        EXPECT_GT(h.reporter.percents[i], h.reporter.percents[i - 1]);
    EXPECT_EQ(h.reporter.percents.back(), 100);
}

// An abort ends the run at the next progress post with a stream of whole frames; the run
// still succeeds.
TEST_F(AudioEncoderTest, AbortLeavesWholeFrames) {
    EncoderHarness h;
    int frames_coded = 0;
    h.encoder.set_frame_observer([&](const AudioFrameTrace&) {
        if (++frames_coded == 50) h.abort = 1;
    });
    auto source = source_of(Signal::Tone, 2, 400 * 1152);
    const auto r = h.run_job(source, out);
    EXPECT_TRUE(r.ran);
    EXPECT_LT(frames_coded, 60);
    const auto frames = split_frames(r.stream);
    EXPECT_EQ(static_cast<int>(frames.size()), frames_coded);
}

// Joint stereo requested: a frame that fits with full stereo coding says stereo; at a low
// rate the frames go joint with a bound chosen per frame.
TEST_F(AudioEncoderTest, JointStereoOnlyWhenStereoDoesNotFit) {
    struct Case {
        int kbps;
        int mode;
    };
    for (const Case c : {Case{384, kModeStereo}, Case{64, kModeJointStereo}}) {
        EncoderHarness h;
        h.settings.audio_joint_stereo = 1;
        h.settings.audio_bit_rate_kbps = c.kbps;
        std::vector<int> modes;
        h.encoder.set_frame_observer(
            [&](const AudioFrameTrace& t) { modes.push_back(t.params.header.mode); });
        auto source = source_of(Signal::Noise, 2, 5 * 1152);
        const auto r = h.run_job(source, out);
        ASSERT_TRUE(r.ran);
        ASSERT_EQ(modes.size(), 5u);
        for (int m : modes) EXPECT_EQ(m, c.mode) << c.kbps;
        for (const Frame& f : split_frames(r.stream))
            EXPECT_EQ(r.stream[f.offset + 3] >> 6, c.mode) << c.kbps;
    }
}

}  // namespace
}  // namespace zentrova::audio
