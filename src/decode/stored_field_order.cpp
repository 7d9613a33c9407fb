#include "decode/stored_field_order.h"

#include "decode/dv_decoder.h"
#include "decode/mjpeg_decoder.h"

namespace zentrova::decode {

namespace {

// DV: the first DIF sequence holds three video auxiliary blocks (blocks 3 to 5, 80 bytes
// each, a 3-byte block id then fifteen 5-byte packs). The source control pack (0x61) has
// the interlace flag in bit 4 of its fourth byte.
FieldOrder dv_field_order(std::span<const uint8_t> frame) {
    constexpr size_t kBlockBytes = 80, kFirstAuxBlock = 3, kAuxBlocks = 3, kPackBytes = 5;
    constexpr uint8_t kSourceControlPack = 0x61;
    if (frame.size() < (kFirstAuxBlock + kAuxBlocks) * kBlockBytes) return FieldOrder::unknown;
    for (size_t b = kFirstAuxBlock; b < kFirstAuxBlock + kAuxBlocks; ++b) {
        const uint8_t* block = frame.data() + b * kBlockBytes;
        for (size_t p = 0; p < 15; ++p) {
            const uint8_t* pack = block + 3 + p * kPackBytes;
            if (pack[0] == kSourceControlPack)
                return (pack[3] & 0x10) ? FieldOrder::bottom_first : FieldOrder::progressive;
        }
    }
    // No source control pack: a standard-definition DV frame is interlaced.
    return FieldOrder::bottom_first;
}

// Motion-JPEG: the markers of the first picture up to its frame header.
FieldOrder mjpeg_field_order(std::span<const uint8_t> frame, uint32_t frame_height) {
    const uint8_t* d = frame.data();
    const size_t n = frame.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return FieldOrder::unknown;
    bool avi1_progressive = false;
    size_t at = 2;
    while (at + 4 <= n) {
        if (d[at] != 0xFF) return FieldOrder::unknown;
        const uint8_t marker = d[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const size_t length = static_cast<size_t>(d[at + 2]) << 8 | d[at + 3];
        if (length < 2 || at + 2 + length > n) return FieldOrder::unknown;
        const uint8_t* body = d + at + 4;
        const bool frame_header =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (marker == 0xE0 && length >= 7 && body[0] == 'A' && body[1] == 'V' && body[2] == 'I' &&
            body[3] == '1') {
            avi1_progressive = body[4] == 0;  // polarity: 0 for a picture that is not interlaced
        } else if (frame_header && length >= 7) {
            const uint32_t height = static_cast<uint32_t>(body[1]) << 8 | body[2];
            if (height != frame_height &&
                (height == frame_height / 2 || height == (frame_height + 1) / 2))
                return FieldOrder::bottom_first;
            return avi1_progressive ? FieldOrder::progressive : FieldOrder::unknown;
        } else if (marker == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    return FieldOrder::unknown;
}

}  // namespace

FieldOrder field_order_of_frame(uint32_t compression, std::span<const uint8_t> frame,
                                uint32_t frame_height) {
    if (DvDecoder::handles(compression)) return dv_field_order(frame);
    if (MjpegDecoder::handles(compression)) return mjpeg_field_order(frame, frame_height);
    return FieldOrder::unknown;
}

}  // namespace zentrova::decode
