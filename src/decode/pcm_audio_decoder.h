#pragma once

// PCM in any sample form a WAVE record names: 8-bit unsigned, 16/24/32-bit signed integer,
// 32/64-bit float, plain or in the extensible record, any channel count. Mono and stereo
// pass through (16-bit exactly); more channels are downmixed.

#include <optional>

#include "decode/audio_decoder.h"
#include "decode/downmix.h"

namespace zentrova::decode {

class PcmAudioDecoder final : public AudioDecoder {
  public:
    // Empty when the coding is not PCM this decoder reads; `refusal` then says why when it
    // is PCM of a form it cannot read.
    static std::unique_ptr<PcmAudioDecoder> make(const AudioCoding& coding, std::string& refusal);

    std::string name() const override;
    DecodeResult decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) override;
    void restart() override { carry_.clear(); }
    int64_t frames_in(uint64_t stream_bytes) const override {
        return static_cast<int64_t>(stream_bytes / frame_bytes_);
    }

  private:
    PcmAudioDecoder(int channels, int bits, bool is_float, uint32_t rate, uint32_t mask);
    float sample_at(const uint8_t* p) const;  // full scale 1.0
    int16_t sample16_at(const uint8_t* p) const;
    void convert(const uint8_t* frames, size_t count, std::vector<int16_t>& out) const;

    int source_channels_;
    int bits_;
    bool float_;
    size_t frame_bytes_;
    std::optional<Downmix> downmix_;
    std::vector<uint8_t> carry_;  // a sample frame split across chunks
};

}  // namespace zentrova::decode
