#pragma once

// Common ground of the decoders whose pictures depend on earlier ones: they take chunks in
// file order and hand back 4:2:0 pictures in display order, which wait here until the reader
// asks for them and are then handed out like raw I420 frames (as Y'CbCr or as RGB).

#include <deque>
#include <vector>

#include "decode/raw_yuv_decoder.h"
#include "decode/video_decoder.h"

namespace zentrova::decode {

class InterFrameDecoder : public VideoDecoder {
  public:
    InterFrameDecoder(uint32_t width, uint32_t height);

    uint64_t minimum_frame_bytes() const override { return 1; }
    uint64_t bytes_to_read(uint64_t chunk_bytes) const override;
    // One chunk on its own: only a picture that needs nothing before it comes out.
    DecodeResult decode(std::span<const uint8_t> frame, const PictureTarget& target) override;
    bool in_order() const override { return true; }
    bool receive(const PictureTarget& target) override;

  protected:
    // Queues a copy of a decoded picture of the stream's size.
    void queue_picture(const uint8_t* y, int y_stride, const uint8_t* cb, const uint8_t* cr,
                       int c_stride);
    void drop_pictures() { ready_.clear(); }
    // `chunk` followed by zero bytes, since decoders may read a little past the end.
    std::span<const uint8_t> padded(std::span<const uint8_t> chunk);

    uint32_t width_, height_;

  private:
    std::deque<std::vector<uint8_t>> ready_;
    std::vector<uint8_t> current_;  // the picture receive() handed out last
    std::vector<uint8_t> padded_;
    RawYuvDecoder to_rgb_;
};

}  // namespace zentrova::decode
