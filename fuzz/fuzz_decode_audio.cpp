// Feeds arbitrary bytes to every source audio decoder: the first byte picks the coding (PCM
// of each sample form and several channel counts, extensible records, MS and IMA ADPCM with
// assorted blocks, MPEG audio, AC-3), the next bytes its format record's extension, the rest
// arrives as chunks of varying size. Samples or messages are fine; crashes, hangs and
// runaway memory are findings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/audio_decoder.h"

using namespace zentrova::decode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    static constexpr uint16_t kTags[] = {kWavePcm,  kWaveFloat,      kWaveMsAdpcm, kWaveImaAdpcm,
                                         kWaveMpeg, kWaveMpegLayer3, kWaveAc3,     kWaveExtensible};
    static constexpr uint16_t kBits[] = {4, 8, 16, 24, 32, 64, 12, 0};
    const uint8_t pick = data[0];
    AudioCoding coding;
    coding.format_tag = kTags[pick & 7];
    coding.channels = static_cast<uint16_t>(1 + ((pick >> 3) & 7));
    coding.sample_rate = 48000;
    coding.bits_per_sample = kBits[data[1] & 7];
    coding.block_align = static_cast<uint16_t>(data[2] | (data[1] & 0xF8) << 5);
    // A format record: 18 bytes of WAVEFORMATEX, then up to 64 bytes of extension.
    const size_t extension = std::min<size_t>(data[3] & 63, size - 4);
    std::vector<uint8_t> record(18, 0);
    record.insert(record.end(), data + 4, data + 4 + extension);
    coding.format_bytes = record;
    AudioDecoderChoice choice = choose_audio_decoder(coding);
    if (!choice.decoder) return 0;
    std::vector<int16_t> out;
    size_t at = 4 + extension;
    size_t step = 1 + (pick >> 6) * 97;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = at; i < size; i += step) {
            const size_t length = std::min(step, size - i);
            (void)choice.decoder->decode(std::span<const uint8_t>(data + i, length), out);
            if (out.size() > (16u << 20)) return 0;  // a finding of its own would show as OOM
        }
        choice.decoder->finish(out);
        choice.decoder->restart();
        out.clear();
        step = step * 3 + 1;
    }
    return 0;
}
