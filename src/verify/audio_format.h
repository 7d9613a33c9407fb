#pragma once

// What an audio stream is, from its first frame header (MPEG audio, AC-3) or, for DVD
// linear PCM, from the format byte of its packets.

#include <cstdint>
#include <span>
#include <string>

namespace zentrova {

enum class AudioKind { Unknown, MpegAudio, Ac3, Lpcm };

struct AudioFormat {
    AudioKind kind = AudioKind::Unknown;
    uint32_t mpeg_version = 1;  // 1, or 2 for the half rates
    uint32_t layer = 0;         // MPEG audio: 1..3
    uint32_t sample_rate = 0;   // Hz
    uint32_t bit_rate = 0;      // kbit/s; 0 for free format and LPCM
    uint32_t channels = 0;
    uint32_t sample_bits = 0;    // LPCM
    uint64_t header_offset = 0;  // of the first frame header in the stream

    std::string describe() const;
};

// The first MPEG audio or AC-3 frame header in `stream` (AC-3 only when `ac3` is set).
AudioFormat read_audio_format(std::span<const uint8_t> stream, bool ac3);
// The LPCM format byte of a DVD audio packet: sample size, rate and channels.
AudioFormat lpcm_audio_format(uint32_t format_byte);

// Offset of the first byte after the last whole MPEG audio frame that follows the one
// before without a gap, from the first header on; the stream's size when every frame
// chains. Used to find where an audio elementary stream loses its frames.
uint64_t mpeg_audio_chain_end(std::span<const uint8_t> stream, uint64_t first_header);

}  // namespace zentrova
