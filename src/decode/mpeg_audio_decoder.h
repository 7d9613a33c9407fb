#pragma once

// MPEG audio (Layer 3 as 'MP3' streams, Layers 1 and 2) through libmpg123, fed chunk by
// chunk: frames may cross chunk boundaries. Mono stays mono; two-channel and dual-channel
// streams come out as stereo.

#include "decode/audio_decoder.h"

struct mpg123_handle_struct;

namespace zentrova::decode {

class MpegAudioDecoder final : public AudioDecoder {
  public:
    MpegAudioDecoder(uint16_t format_tag, int channels, uint32_t rate);
    ~MpegAudioDecoder() override;

    static bool handles(uint16_t format_tag) {
        return format_tag == kWaveMpeg || format_tag == kWaveMpegLayer3;
    }
    std::string name() const override;
    DecodeResult decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) override;
    void restart() override;
    int64_t frames_in(uint64_t) const override { return -1; }

  private:
    void open();
    void close();

    uint16_t format_tag_;
    mpg123_handle_struct* handle_ = nullptr;
    std::vector<uint8_t> buffer_;
};

}  // namespace zentrova::decode
