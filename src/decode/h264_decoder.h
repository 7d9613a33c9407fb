#pragma once

// H.264 pictures ('H264', 'X264', 'AVC1' with start codes) through OpenH264. Pictures leave
// the library in display order; those it holds back for reordering come out at the end.

#include <vector>

#include "decode/inter_frame_decoder.h"

class ISVCDecoder;

namespace zentrova::decode {

class H264Decoder final : public InterFrameDecoder {
  public:
    H264Decoder(uint32_t compression, uint32_t width, uint32_t height);
    ~H264Decoder() override;

    std::string name() const override;
    DecodeResult send(std::span<const uint8_t> chunk) override;
    void finish() override;
    void restart() override;

    static bool handles(uint32_t compression);

  private:
    void open();
    void close();
    // Queues the picture the library just handed out; false when its size is not the
    // stream's.
    bool take_picture(unsigned char* const planes[3], const void* buffer_info);

    uint32_t compression_;
    ISVCDecoder* decoder_ = nullptr;
    std::string refusal_;
    std::vector<uint8_t> rewritten_;
};

}  // namespace zentrova::decode
