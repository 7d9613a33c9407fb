#pragma once

// Uncompressed YUV pictures: packed 4:2:2 (YUY2, UYVY, YVYU), planar 4:2:0 (I420, YV12),
// semi-planar 4:2:0 (NV12, NV21) and luma only (Y800). Rows are stored top row first with no
// padding; chroma of odd sizes covers the last pixel (ceil(width / 2) samples a row).

#include <optional>
#include <vector>

#include "decode/video_decoder.h"

namespace zentrova::decode {

enum class YuvLayout { yuy2, uyvy, yvyu, i420, yv12, nv12, nv21, y800 };

// The layout a compression code names, if it is one of ours.
std::optional<YuvLayout> yuv_layout_of(uint32_t compression);

class RawYuvDecoder final : public VideoDecoder {
  public:
    RawYuvDecoder(YuvLayout layout, uint32_t compression, uint32_t width, uint32_t height);

    std::string name() const override;
    uint64_t minimum_frame_bytes() const override { return frame_bytes_; }
    uint64_t bytes_to_read(uint64_t chunk_bytes) const override;
    DecodeResult decode(std::span<const uint8_t> frame, const PictureTarget& target) override;

    // Bytes of one frame of this layout and size (rows unpadded).
    static uint64_t frame_bytes(YuvLayout layout, uint32_t width, uint32_t height);

  private:
    // Describes the frame as planes in `out`: planar layouts in place, the others through
    // the decoder's own planes. False for odd sizes, whose chroma does not divide evenly.
    bool describe_planes(const uint8_t* base, size_t luma_stride, YuvPicture& out);

    YuvLayout layout_;
    uint32_t compression_;
    uint32_t width_, height_;
    uint64_t frame_bytes_;
    uint64_t padded_luma_bytes_;      // Y800 written with rows padded to 4 bytes, as a DIB would
    std::vector<uint8_t> planes_[3];  // unpacked samples of packed and interleaved layouts
};

}  // namespace zentrova::decode
