// Feeds arbitrary bytes as the chunks of an inter-coded stream to the MPEG-4 ASP (xvidcore)
// and H.264 (OpenH264) decoders: the first byte picks the decoder and the picture size, then
// each chunk is a 16-bit length and its bytes. Pictures are taken as they come and at the
// end; a message or a picture is fine, crashes, hangs and writes past the picture are
// findings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/video_decoder.h"

using namespace zentrova::decode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool h264 = (data[0] & 1) != 0;
    const uint32_t width = 16 * (1 + ((data[0] >> 1) & 7));  // 16..128
    const uint32_t height = 16 * (1 + ((data[0] >> 4) & 7));
    DecoderChoice choice =
        choose_video_decoder({code_of(h264 ? "H264" : "XVID"), width, height, 24});
    if (!choice.decoder) return 0;
    VideoDecoder& decoder = *choice.decoder;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3 * height);
    const PictureTarget target{pixels.data(), static_cast<size_t>(width) * 3};
    size_t at = 1;
    int chunks = 0;
    while (at + 2 <= size && chunks++ < 64) {
        const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        at += 2;
        (void)decoder.send(std::span<const uint8_t>(data + at, length));
        at += length;
        while (decoder.receive(target)) {
        }
    }
    decoder.finish();
    while (decoder.receive(target)) {
    }
    return 0;
}
