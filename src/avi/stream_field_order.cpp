/*
 * Finds a video stream's field order from the first stored frame that has bytes, using the frame
 * decoder. It falls back to the order the stream's format states when that frame tells nothing or
 * cannot be read.
 */
#include "avi/stream_field_order.h"

#include <cstdlib>
#include <vector>

#include "decode/stored_field_order.h"

namespace zentrova::avi {

FieldOrder stream_field_order(AviFile& file, int stream) {
    const VideoFormat* format = file.video_format(stream);
    if (format == nullptr) return FieldOrder::unknown;
    // A negative height, as in a top-down bitmap, still counts its rows.
    const uint32_t height = static_cast<uint32_t>(std::abs(format->header.height));
    // The first chunk that holds bytes (a leading empty chunk repeats nothing).
    constexpr uint32_t kChunksTried = 4;
    std::vector<uint8_t> chunk;
    std::string message;
    for (uint32_t i = 0; i < kChunksTried && i < file.stream_info(stream).length; ++i) {
        if (!file.read_chunk(stream, i, chunk, message)) break;
        if (chunk.empty()) continue;
        const FieldOrder told =
            decode::field_order_of_frame(format->header.compression, chunk, height);
        if (told != FieldOrder::unknown) return told;
        break;
    }
    return format->stated_field_order;
}

}  // namespace zentrova::avi
