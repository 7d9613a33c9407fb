/*
 * Encodes the description's PCM track as a constant-bitrate MP3 byte stream with LAME. Samples are
 * pulled from pcm_bytes in blocks of 4096 sample frames, each block's encoder output is appended,
 * and the encoder's buffered tail is flushed at the end. Only 16-bit mono or stereo input is
 * accepted; an empty result means the track was refused or LAME could not be set up.
 */
#include "avigen/mp3_audio.h"

#include <lame/lame.h>

#include "avigen/test_content.h"

namespace avigen {

std::vector<uint8_t> mp3_stream(const AviDesc& desc, int kbps) {
    const AudioDesc& a = desc.audio;
    std::vector<uint8_t> out;
    if (a.channels > 2 || a.bits != 16) return out;
    lame_global_flags* lame = lame_init();
    if (lame == nullptr) return out;
    lame_set_in_samplerate(lame, static_cast<int>(a.sample_rate));
    lame_set_out_samplerate(lame, static_cast<int>(a.sample_rate));
    lame_set_num_channels(lame, a.channels);
    lame_set_mode(lame, a.channels == 1 ? MONO : STEREO);
    lame_set_brate(lame, kbps);
    // Disables the VBR/Xing tag frame, so the stream holds only audio frames.
    lame_set_bWriteVbrTag(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return out;
    }
    const uint64_t total = audio_length(desc);
    std::vector<uint8_t> buffer(1 << 20);
    constexpr uint64_t kStep = 4096;
    for (uint64_t at = 0; at < total; at += kStep) {
        const uint64_t count = std::min(kStep, total - at);
        const std::vector<uint8_t> bytes = pcm_bytes(desc, at, count);
        // pcm_bytes yields little-endian 16-bit samples, interleaved L,R for stereo, which are
        // rebuilt into shorts here.
        std::vector<short> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        const int n =
            a.channels == 1
                ? lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(count),
                                     buffer.data(), static_cast<int>(buffer.size()))
                : lame_encode_buffer_interleaved(lame, samples.data(), static_cast<int>(count),
                                                 buffer.data(), static_cast<int>(buffer.size()));
        if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    // Emits whatever frames LAME still holds after the last block; without this the end of the
    // track would be lost.
    const int n = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    lame_close(lame);
    return out;
}

}  // namespace avigen
