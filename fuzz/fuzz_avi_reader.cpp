// Feeds arbitrary bytes to the AVI reader and reads whatever it accepts: frames at the start,
// the middle and the end of every video stream, PCM at several positions of every audio
// stream. The reader must refuse or read; crashes, hangs and runaway memory are findings.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "avi/avi_file.h"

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
        }
    }
    return 0;
}
