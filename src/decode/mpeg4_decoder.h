#pragma once

// MPEG-4 ASP pictures (XviD, DivX 4/5, FFmpeg's 'FMP4' and their relatives) through
// xvidcore. B-frames arrive after the picture they precede, and packed bitstreams hold two
// pictures in one chunk followed by a placeholder chunk; the library sorts both into display
// order, one picture late, and lets the last one out when the stream ends.

#include <vector>

#include "decode/inter_frame_decoder.h"

namespace zentrova::decode {

class Mpeg4Decoder final : public InterFrameDecoder {
  public:
    Mpeg4Decoder(uint32_t compression, uint32_t width, uint32_t height);
    ~Mpeg4Decoder() override;

    std::string name() const override;
    DecodeResult send(std::span<const uint8_t> chunk) override;
    void finish() override;
    void restart() override;

    static bool handles(uint32_t compression);

  private:
    void open();
    void close();
    // One call into the library; returns the bytes it used, or a negative error.
    int decode_one(const uint8_t* data, int length, std::string& why);

    uint32_t compression_;
    void* handle_ = nullptr;
    std::string refusal_;  // set once the stream turns out to be of another size
    std::vector<uint8_t> y_, cb_, cr_;
};

}  // namespace zentrova::decode
