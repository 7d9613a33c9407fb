/*
 * Builds test signals as real values per channel and serves them as an in-memory PCM stream.
 * make_signal fills one array per channel from a SignalRecipe. MemoryPcmSource::from_signal
 * quantizes those arrays into interleaved bytes: 8-bit unsigned when bits is 8, otherwise 16-bit
 * little-endian. read then copies those bytes out. Tests can lower the readable frame count to
 * provoke short reads, replace the reported format, and check how often read was called.
 */
#pragma once
// Test PCM sources held in memory, and the signals to fill them with. Header-only so the
// conformance suite can share it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/pcm_source.h"

namespace zentrova::audio::testing {

enum class Signal { Tone, Sweep, Noise, Silence, Clicks };

struct SignalRecipe {
    Signal signal = Signal::Tone;
    double frequency = 1000.0;  // tone; sweep start
    double frequency_end = 16000.0;
    double amplitude = 0.5;  // of full scale
    uint16_t channels = 2;
    uint16_t bits = 16;
    uint32_t rate = 44100;
    int64_t frames = 44100;
    bool identical_channels = false;  // both channels carry the left signal
};

// Source samples as real values in [-1, 1), per channel; the right channel of a stereo tone
// or sweep is a fifth above the left so the channels differ, unless they are to be equal.
inline std::vector<std::vector<double>> make_signal(const SignalRecipe& recipe) {
    std::vector<std::vector<double>> out(recipe.channels, std::vector<double>(recipe.frames));
    // The fixed seed makes noise identical on every run.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int c = 0; c < recipe.channels; ++c) {
        const double f0 = recipe.frequency * (c == 1 && !recipe.identical_channels ? 1.5 : 1.0);
        // Reseeding before channel 1 makes its noise repeat channel 0's sequence exactly.
        if (c == 1 && recipe.identical_channels) random.seed(1234);
        double phase = 0.0;
        for (int64_t n = 0; n < recipe.frames; ++n) {
            double v = 0.0;
            switch (recipe.signal) {
                case Signal::Tone:
                    v = std::sin(2.0 * std::numbers::pi * f0 * n / recipe.rate);
                    break;
                case Signal::Sweep: {
                    // Frequency ramps linearly over the whole length; halfway through a 1000 to
                    // 16000 Hz sweep it is 8500 Hz.
                    const double t = static_cast<double>(n) / recipe.frames;
                    const double f =
                        recipe.frequency + (recipe.frequency_end - recipe.frequency) * t;
                    // Accumulating phase keeps the waveform continuous while the frequency
                    // changes.
                    phase += 2.0 * std::numbers::pi * f / recipe.rate;
                    v = std::sin(phase);
                    break;
                }
                case Signal::Noise:
                    v = uniform(random);
                    break;
                case Signal::Silence:
                    v = 0.0;
                    break;
                case Signal::Clicks:
                    // Eight full-scale samples every 4410 frames, which is ten clicks per second
                    // at 44100 Hz.
                    v = (n % 4410 < 8) ? 1.0 : 0.0;
                    break;
            }
            out[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)] = v * recipe.amplitude;
        }
    }
    return out;
}

// A PCM stream in memory. Reads stop at `readable_frames` (all by default), so a source can
// claim more frames than it delivers.
class MemoryPcmSource final : public PcmSource {
  public:
    MemoryPcmSource(PcmFormat format, std::vector<uint8_t> bytes, int64_t length_frames)
        : format_(format),
          bytes_(std::move(bytes)),
          length_(length_frames),
          readable_(length_frames) {}

    static MemoryPcmSource from_signal(const SignalRecipe& recipe) {
        const auto signal = make_signal(recipe);
        PcmFormat f;
        f.channels = recipe.channels;
        f.samples_per_second = recipe.rate;
        f.bits_per_sample = recipe.bits;
        // Bytes per sample frame, for example 2 * 16 / 8 = 4 for 16-bit stereo.
        f.block_align = static_cast<uint16_t>(recipe.channels * recipe.bits / 8);
        std::vector<uint8_t> bytes;
        bytes.reserve(static_cast<std::size_t>(recipe.frames) * f.block_align);
        for (int64_t n = 0; n < recipe.frames; ++n)
            for (int c = 0; c < recipe.channels; ++c) {
                const double v = signal[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
                if (recipe.bits == 8) {
                    // Scaling by 128, clamping to [-128, 127] and adding 128 gives unsigned bytes
                    // with silence at 128; 0.5 becomes 192.
                    const long q = std::clamp(std::lround(v * 128.0), -128L, 127L);
                    bytes.push_back(static_cast<uint8_t>(q + 128));
                } else {
                    // Stored as two's complement with the low byte first; -0.5 becomes -16384,
                    // which is 0xC000, written as 0x00 then 0xC0.
                    const long q = std::clamp(std::lround(v * 32768.0), -32768L, 32767L);
                    const auto s = static_cast<uint16_t>(static_cast<int16_t>(q));
                    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
                    bytes.push_back(static_cast<uint8_t>(s >> 8));
                }
            }
        return MemoryPcmSource(f, std::move(bytes), recipe.frames);
    }

    void set_readable_frames(int64_t frames) { readable_ = frames; }
    void set_format(const PcmFormat& f) { format_ = f; }
    int read_calls() const { return read_calls_; }

    PcmFormat format() const override { return format_; }
    int64_t length_frames() const override { return length_; }
    PcmReadResult read(int64_t start, int64_t count, void* buffer, std::size_t size) override {
        // Counts every call, including calls that return nothing.
        ++read_calls_;
        // A block_align of 0 is treated as 1 so the divisions below stay defined.
        const int64_t align = std::max<int64_t>(1, format_.block_align);
        // Frames left before the smaller of readable_ and length_, or 0 when start is past that
        // point.
        const int64_t available = std::max<int64_t>(0, std::min(readable_, length_) - start);
        // Takes the smallest of four limits: the request, the readable frames, whole frames that
        // fit in the buffer, and whole frames actually stored. With readable 2000, start 1800 and
        // count 1152, this yields 200.
        const int64_t frames =
            std::min({count, available, static_cast<int64_t>(size) / align,
                      (static_cast<int64_t>(bytes_.size()) - start * align) / align});
        // An empty, default result signals that nothing was delivered.
        if (frames <= 0) return {};
        std::memcpy(buffer, bytes_.data() + start * align,
                    static_cast<std::size_t>(frames * align));
        return {frames, frames * align};
    }

  private:
    PcmFormat format_;
    std::vector<uint8_t> bytes_;
    int64_t length_;
    int64_t readable_;
    int read_calls_ = 0;
};

}  // namespace zentrova::audio::testing
