// Pins the exact bytes of short encodes of music-like material: one FNV-1a hash per case,
// the same for every kernel set. Speed work on the encoder must never change a stream, so
// any differing byte fails here; a deliberate change of the output updates the table (the
// failure message prints the new hash).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_encoder.h"
#include "audio/audio_kernels.h"
#include "encoder_harness.h"
#include "memory_pcm_source.h"
#include "support/stream_hash.h"

namespace zentrova::audio {
namespace {

// A few tones with vibrato over white noise, different in the two channels: every subband
// carries signal and the allocation has to choose. The noise comes from a fixed integer
// generator so that the material does not depend on the library's distributions.
testing::MemoryPcmSource program_source(uint16_t channels, uint32_t rate, uint16_t bits,
                                        double seconds) {
    const auto frames = static_cast<int64_t>(seconds * rate);
    const double tones[] = {220.0, 554.4, 1318.5, 3520.0, 9000.0};
    uint32_t state = 12345;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 16) / 65536.0 - 0.5;
    };
    std::vector<uint8_t> bytes;
    for (int64_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0.0;
            for (int i = 0; i < 5; ++i) {
                const double f = tones[i] * (1.0 + 0.003 * std::sin(2 * std::numbers::pi * 5 * t));
                if (f * (c == 0 ? 1.0 : 1.01) >= rate / 2.0) continue;
                v += 4000.0 / (i + 1) *
                     std::sin(2 * std::numbers::pi * f * (c == 0 ? 1.0 : 1.01) * t + c * i);
            }
            v += 2000.0 * noise();
            const long q = std::lround(v);
            if (bits == 8) {
                bytes.push_back(static_cast<uint8_t>(q / 256 + 128));
            } else {
                const auto s = static_cast<uint16_t>(static_cast<int16_t>(q));
                bytes.push_back(static_cast<uint8_t>(s & 0xFF));
                bytes.push_back(static_cast<uint8_t>(s >> 8));
            }
        }
    }
    PcmFormat format;
    format.channels = channels;
    format.samples_per_second = rate;
    format.bits_per_sample = bits;
    format.block_align = static_cast<uint16_t>(channels * bits / 8);
    return testing::MemoryPcmSource(format, std::move(bytes), frames);
}

struct PinnedCase {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    int bit_rate_kbps;
    int joint_stereo;
    uint64_t hash;
    SystemType system = SystemType::Mpeg1;  // DVD: coded at 48 kHz
};

// Three seconds each (eleven model runs): table B.2b in stereo and mono, B.2a and B.2c in
// joint stereo, the 8-bit and 22.05 kHz input paths, and a DVD's 48 kHz (table B.2a, the
// model's 48 kHz tables; a 48 kHz source, so that the sample-rate converter, whose floating
// point may follow the processor, plays no part).
const PinnedCase kCases[] = {
    {"stereo_224", 2, 44100, 16, 224, 0, 0xd15b1d2ac123d69bull},
    {"mono_128", 1, 44100, 16, 128, 0, 0xc2d88fbafed5f7e0ull},
    {"joint_128", 2, 44100, 16, 128, 1, 0x9f969aad8b96e89dull},
    {"joint_64", 2, 44100, 16, 64, 1, 0x5a11a3767fb9017dull},
    {"mono_8bit_22k_96", 1, 22050, 8, 96, 0, 0xf18769d63637eee5ull},
    {"dvd_stereo_48k_224", 2, 48000, 16, 224, 0, 0x09977bdfd8140b82ull, SystemType::Dvd},
};

TEST(AudioStreamPinning, EveryCaseKeepsItsBytesWithEveryKernelSet) {
    const std::filesystem::path out = testing::scratch_dir() / "pinned.mp2";
    for (const PinnedCase& c : kCases) {
        auto source = program_source(c.channels, c.rate, c.bits, 3.0);
        for (const AudioKernels* kernels : available_audio_kernels()) {
            testing::EncoderHarness h;
            h.settings.audio_bit_rate_kbps = c.bit_rate_kbps;
            h.settings.audio_joint_stereo = c.joint_stereo;
            h.settings.system_type = c.system;
            h.encoder.set_kernels(*kernels);
            std::set<int> extensions;
            h.encoder.set_frame_observer([&](const AudioFrameTrace& t) {
                if (t.params.header.mode == kModeJointStereo)
                    extensions.insert(t.params.header.mode_extension);
            });
            const auto r = h.run_job(source, out);
            ASSERT_TRUE(r.ran) << c.name;
            ASSERT_GT(r.stream.size(), 1000u) << c.name;
            EXPECT_EQ(stream_hash(r.stream), c.hash) << c.name << " with " << kernels->name
                                                     << ": 0x" << std::hex << stream_hash(r.stream);
            // The joint cases must really exercise the joint-stereo coding.
            if (c.joint_stereo == 1) {
                EXPECT_FALSE(extensions.empty()) << c.name;
            }
        }
    }
    std::filesystem::remove(out);
}

}  // namespace
}  // namespace zentrova::audio
