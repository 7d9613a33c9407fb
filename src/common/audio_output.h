#pragma once

#include <cstdint>

#include "common/encoding_settings.h"

namespace zentrova {

// Source audio the encoder takes: PCM of 8, 16 or 24 bits at 11.025 to 96 kHz; a rate the
// target does not use goes through the sample-rate converter.
inline constexpr uint32_t kLowestSourceRate = 11025;
inline constexpr uint32_t kHighestSourceRate = 96000;
constexpr bool source_rate_supported(uint32_t rate) {
    return rate >= kLowestSourceRate && rate <= kHighestSourceRate;
}
constexpr bool source_bits_supported(uint32_t bits) {
    return bits == 8 || bits == 16 || bits == 24;
}

// DVD-Video allows 48 kHz audio only; every other target keeps 44.1 kHz.
constexpr uint32_t audio_output_rate(SystemType type) {
    return type == SystemType::Dvd ? 48000 : 44100;
}

// A DVD target whose audio is 16-bit linear PCM instead of Layer II.
constexpr bool writes_lpcm(SystemType type, DvdAudio choice) {
    return type == SystemType::Dvd && choice == DvdAudio::Lpcm;
}

// The LPCM the audio worker hands to the multiplexer: 48 kHz, 16-bit, two channels,
// big-endian samples interleaved left/right, no header; the multiplexer cuts it into frames
// of 1/600 s.
inline constexpr uint32_t kLpcmSampleRate = 48000;
inline constexpr uint32_t kLpcmChannels = 2;
inline constexpr uint32_t kLpcmBytesPerFrame = 4;                          // one sample per channel
inline constexpr uint32_t kLpcmAudioFrameBytes = 80 * kLpcmBytesPerFrame;  // 1/600 s
inline constexpr int32_t kLpcmBitRateKbps = 1536;
// LPCM's decoder buffer: the private_stream_1 bound the DVD's system header states. It
// holds 0.3 s of LPCM, more than the 0.18 s the audio is sent ahead of its time.
inline constexpr int32_t kLpcmAudioBufferKb = 58;

// With LPCM the video must leave room for 1536 kbit/s of audio in the DVD's 10.08 Mbit/s:
// about 9.85 Mbit/s of payload remain after pack and packet headers, LPCM takes 1.57 with
// its headers, navigation packs a little; 8000 kbit/s keeps a margin for the VBV's peaks.
inline constexpr int32_t kLpcmVideoCeilingKbps = 8000;

}  // namespace zentrova
