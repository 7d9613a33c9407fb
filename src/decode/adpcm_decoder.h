#pragma once

// Microsoft ADPCM and IMA ADPCM (the WAVE forms): blocks of nBlockAlign bytes, each opening
// with a header per channel that restarts the predictor, then 4-bit codes. A block split
// across chunks is gathered first; a short last block gives the samples it holds.

#include <array>

#include "decode/audio_decoder.h"

namespace zentrova::decode {

class AdpcmDecoder final : public AudioDecoder {
  public:
    enum class Kind { microsoft, ima };
    static std::unique_ptr<AdpcmDecoder> make(const AudioCoding& coding, std::string& refusal);

    std::string name() const override;
    DecodeResult decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) override;
    void finish(std::vector<int16_t>& out) override;
    void restart() override { pending_.clear(); }
    int64_t frames_in(uint64_t stream_bytes) const override;

  private:
    AdpcmDecoder(Kind kind, int channels, uint32_t rate, size_t block_bytes,
                 uint32_t samples_per_block);
    // Decodes the whole or partial block `b`; false when even its header is missing.
    bool decode_block(std::span<const uint8_t> b, std::vector<int16_t>& out) const;
    bool decode_microsoft(std::span<const uint8_t> b, std::vector<int16_t>& out) const;
    bool decode_ima(std::span<const uint8_t> b, std::vector<int16_t>& out) const;

    Kind kind_;
    size_t block_bytes_;
    uint32_t samples_per_block_;
    std::vector<std::array<int, 2>> coefficients_;  // Microsoft: predictor pairs
    std::vector<uint8_t> pending_;
};

}  // namespace zentrova::decode
