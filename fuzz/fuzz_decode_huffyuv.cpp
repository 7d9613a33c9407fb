// Feeds arbitrary bytes to the HuffYUV decoder: the first byte picks the picture size, the
// next two give the length of the format's extra bytes (prediction, bits per pixel, flags
// and the three code tables) that follow, and the rest is one frame, decoded twice (to Y'CbCr
// planes where the stream has them, and to RGB). A refusal or a message is fine; crashes,
// hangs and writes past the picture are findings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/video_decoder.h"

using namespace zentrova::decode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    const uint32_t width = 1 + (data[0] & 15) * 5;  // 1..76, odd and even
    const uint32_t height = 1 + (data[0] >> 4) * 3;
    const size_t extra_size = std::min<size_t>(data[1] | data[2] << 8, size - 3);
    const std::span<const uint8_t> extra(data + 3, extra_size);
    const uint16_t bit_count = extra.size() > 1 ? extra[1] : 16;
    DecoderChoice choice = choose_video_decoder({code_of("HFYU"), width, height, bit_count, extra});
    if (!choice.decoder) return 0;
    const std::span<const uint8_t> frame(data + 3 + extra_size, size - 3 - extra_size);
    const uint64_t wanted = choice.decoder->bytes_to_read(frame.size());
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3 * height);
    YuvPicture yuv;
    (void)choice.decoder->decode(frame.first(wanted),
                                 {pixels.data(), static_cast<size_t>(width) * 3, &yuv});
    if (yuv.valid) {
        volatile uint8_t sink = yuv.planes[0][(height - 1) * yuv.strides[0] + width - 1];
        (void)sink;
    }
    (void)choice.decoder->decode(frame.first(wanted),
                                 {pixels.data(), static_cast<size_t>(width) * 3, nullptr});
    return 0;
}
