/*
 * Gathers the pictures that subclasses decode into a queue of tightly packed I420 buffers and
 * hands them out one at a time through a raw I420 decoder. decode() serves a lone chunk: it sends
 * the chunk, and when no picture comes out it calls finish() to let out any held-back picture,
 * then tries once more.
 */
#include "decode/inter_frame_decoder.h"

#include <algorithm>
#include <cstring>

namespace zentrova::decode {

namespace {
constexpr uint64_t kMaxChunkBytes = 64ull << 20;  // far above any coded picture
constexpr size_t kPadding = 64;
}  // namespace

InterFrameDecoder::InterFrameDecoder(uint32_t width, uint32_t height)
    : width_(width), height_(height), to_rgb_(YuvLayout::i420, code_of("I420"), width, height) {}

uint64_t InterFrameDecoder::bytes_to_read(uint64_t chunk_bytes) const {
    return std::min(chunk_bytes, kMaxChunkBytes);
}

DecodeResult InterFrameDecoder::decode(std::span<const uint8_t> frame,
                                       const PictureTarget& target) {
    DecodeResult sent = send(frame);
    if (!sent.ok) return sent;
    if (!receive(target)) {
        finish();
        if (!receive(target)) return DecodeResult::failure("gives no picture on its own");
    }
    return DecodeResult::success();
}

bool InterFrameDecoder::receive(const PictureTarget& target) {
    if (ready_.empty()) return false;
    // The picture stays here until the next one: a Y'CbCr description points into it.
    current_ = std::move(ready_.front());
    ready_.pop_front();
    to_rgb_.decode(current_, target);
    return true;
}

void InterFrameDecoder::queue_picture(const uint8_t* y, int y_stride, const uint8_t* cb,
                                      const uint8_t* cr, int c_stride) {
    // Chroma sizes round up, so a 5x3 picture has 3x2 chroma planes and the buffer is 15 + 2*6 =
    // 27 bytes: Y, then Cb, then Cr, with no row padding.
    const size_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    std::vector<uint8_t> picture(static_cast<size_t>(width_) * height_ + 2 * cw * ch);
    uint8_t* out = picture.data();
    for (uint32_t row = 0; row < height_; ++row, out += width_)
        std::memcpy(out, y + static_cast<ptrdiff_t>(row) * y_stride, width_);
    for (const uint8_t* plane : {cb, cr}) {
        for (size_t row = 0; row < ch; ++row, out += cw)
            std::memcpy(out, plane + static_cast<ptrdiff_t>(row) * c_stride, cw);
    }
    ready_.push_back(std::move(picture));
}

std::span<const uint8_t> InterFrameDecoder::padded(std::span<const uint8_t> chunk) {
    // The buffer is reused, so a span from an earlier call is no longer valid; the returned span
    // covers only the chunk, with the zeros lying just past its end.
    padded_.assign(chunk.begin(), chunk.end());
    padded_.resize(chunk.size() + kPadding, 0);
    return std::span<const uint8_t>(padded_.data(), chunk.size());
}

}  // namespace zentrova::decode
