#pragma once

// AC-3 through liba52, any channel layout, downmixed by the library to stereo (or mono for a
// mono stream) with the centre and surround levels the stream states, dynamic range
// compression off. Frames may cross chunk boundaries; bytes that are not a frame are
// skipped up to the next sync word.

#include <memory>

#include "decode/audio_decoder.h"

namespace zentrova::decode {

class Ac3Decoder final : public AudioDecoder {
  public:
    Ac3Decoder(int channels, uint32_t rate);
    ~Ac3Decoder() override;

    static bool handles(uint16_t format_tag) { return format_tag == kWaveAc3; }
    std::string name() const override { return "AC-3 (liba52)"; }
    DecodeResult decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) override;
    void restart() override;
    int64_t frames_in(uint64_t) const override { return -1; }

  private:
    // Decodes the frame at the start of pending_; false when it is damaged.
    // Decodes the frame of `size` bytes at the start of the pending bytes.
    bool decode_frame(size_t size, std::vector<int16_t>& out);

    struct Library;  // the liba52 state
    std::unique_ptr<Library> a52_;
    std::vector<uint8_t> pending_;
    bool first_block_ = true;
};

}  // namespace zentrova::decode
