// Feeds arbitrary bytes to the AVI reader and reads whatever it accepts: frames at the start,
// the middle and the end of every video stream (inter-coded ones through their decoders in
// order), PCM at several positions of every audio stream, and every audio stream's chunks
// through its decoder. The reader must refuse or read; crashes, hangs and runaway memory are
// findings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "avi/avi_file.h"
#include "decode/audio_decoder.h"

using zentrova::avi::AviFile;
using zentrova::avi::StreamKind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (8u << 20)) return 0;
    auto opened = AviFile::open_memory(std::vector<uint8_t>(data, data + size), "fuzz.avi");
    if (!opened) return 0;
    AviFile& avi = *opened.file;
    for (int s = 0; s < avi.stream_count(); ++s) {
        const auto& info = avi.stream_info(s);
        if (info.kind == StreamKind::video) {
            const uint32_t n = info.length;
            for (uint32_t f : {0u, 1u, 2u, n / 2, n > 0 ? n - 1 : 0u, n}) {
                const auto frame = avi.read_frame(s, f);
                if (frame.ok()) {
                    // Touch the first and last byte the DIB claims to have.
                    volatile uint8_t sink = frame.dib.bytes.front();
                    sink = frame.dib.bytes.back();
                    (void)sink;
                }
            }
        } else if (info.kind == StreamKind::audio) {
            std::vector<uint8_t> buffer(4608);
            const uint64_t n = info.length;
            for (uint64_t at : {uint64_t{0}, n / 3, n > 10 ? n - 10 : 0, n, n + 1}) {
                avi.read_audio(s, at, 1152, buffer.data(), buffer.size());
            }
            const auto* wave = avi.wave_format(s);
            if (wave == nullptr) continue;
            auto choice = zentrova::decode::choose_audio_decoder(
                {wave->format_tag, wave->channels, wave->samples_per_sec, wave->block_align,
                 wave->bits_per_sample, wave->raw});
            if (!choice.decoder) continue;
            std::vector<uint8_t> chunk;
            std::vector<int16_t> samples;
            std::string why;
            for (uint32_t c = 0; c < info.chunk_count && c < 256; ++c) {
                if (avi.read_chunk(s, c, chunk, why)) (void)choice.decoder->decode(chunk, samples);
                if (samples.size() > (8u << 20)) break;
            }
            choice.decoder->finish(samples);
        }
    }
    return 0;
}
