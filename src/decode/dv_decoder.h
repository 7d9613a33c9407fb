#pragma once

// DV (camcorder video: 'dvsd' and its relatives) through libdv: NTSC 720x480 4:1:1 and PAL
// 720x576 4:2:0 frames, decoded to 4:2:2 YUV by the library and turned into RGB with the
// same studio-range conversion as raw YUV sources. Asked for Y'CbCr, PAL pictures come as
// their stored interlaced 4:2:0, NTSC ones as the library's 4:2:2.

#include <memory>
#include <vector>

#include "decode/raw_yuv_decoder.h"
#include "decode/video_decoder.h"

namespace zentrova::decode {

class DvDecoder final : public VideoDecoder {
  public:
    DvDecoder(uint32_t compression, uint32_t width, uint32_t height);
    ~DvDecoder() override;

    std::string name() const override;
    uint64_t minimum_frame_bytes() const override { return frame_bytes_; }
    uint64_t bytes_to_read(uint64_t chunk_bytes) const override;
    DecodeResult decode(std::span<const uint8_t> frame, const PictureTarget& target) override;

    static bool handles(uint32_t compression);
    // Empty when libdv decodes pictures of this size, else why not.
    static std::string size_refusal(uint32_t width, uint32_t height);

    struct Library;  // the libdv decoder

  private:
    void describe_pal_planes(YuvPicture& out);

    uint32_t compression_;
    uint32_t width_, height_;
    uint64_t frame_bytes_;
    std::unique_ptr<Library> dv_;
    std::vector<uint8_t> yuy2_;
    RawYuvDecoder to_rgb_;
    std::vector<uint8_t> planes_[3];  // PAL pictures as 4:2:0 planes
};

}  // namespace zentrova::decode
