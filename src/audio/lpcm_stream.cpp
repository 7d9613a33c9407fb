/*
 * Appends PCM blocks as 16-bit big-endian stereo bytes, two for left then two for right per frame,
 * with channel 0 used twice for mono.
 */
#include "audio/lpcm_stream.h"

namespace zentrova::audio {

void append_lpcm(const PcmBlock& block, int frames, bool mono, std::vector<uint8_t>& out) {
    const auto& left = block.channel[0];
    const auto& right = mono ? block.channel[0] : block.channel[1];
    for (int i = 0; i < frames; ++i) {
        // The unsigned cast keeps the sample's bits for the byte split.
        const auto l = static_cast<uint16_t>(left[static_cast<std::size_t>(i)]);
        const auto r = static_cast<uint16_t>(right[static_cast<std::size_t>(i)]);
        out.push_back(static_cast<uint8_t>(l >> 8));
        out.push_back(static_cast<uint8_t>(l & 0xFF));
        out.push_back(static_cast<uint8_t>(r >> 8));
        out.push_back(static_cast<uint8_t>(r & 0xFF));
    }
}

}  // namespace zentrova::audio
