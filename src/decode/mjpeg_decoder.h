#pragma once

// Motion-JPEG through libjpeg-turbo: one JPEG picture per frame, or two half-height
// pictures (one per field, the bottom field first) that are woven into one frame. Pictures
// without Huffman tables (the 'AVI1' kind most capture cards write) get the standard ones.

#include <memory>

#include "decode/video_decoder.h"

namespace zentrova::decode {

class MjpegDecoder final : public VideoDecoder {
  public:
    MjpegDecoder(uint32_t compression, uint32_t width, uint32_t height);
    ~MjpegDecoder() override;

    std::string name() const override;
    uint64_t minimum_frame_bytes() const override { return 4; }
    uint64_t bytes_to_read(uint64_t chunk_bytes) const override;
    DecodeResult decode(std::span<const uint8_t> frame, const PictureTarget& target) override;

    // The compression codes taken as Motion-JPEG.
    static bool handles(uint32_t compression);

    struct Library;  // the libjpeg objects

  private:
    uint32_t compression_;
    uint32_t width_, height_;
    std::unique_ptr<Library> jpeg_;
};

}  // namespace zentrova::decode
