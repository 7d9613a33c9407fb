#pragma once

// A compressed or unusual audio stream of an AVI file (MP3, AC-3, ADPCM, float, 32-bit or
// many-channel PCM) as the encoder reads audio: 16-bit PCM, mono or stereo, at the rate the
// decoder finds. Reads go forward through the chunks; a read before the current position
// starts the decoder over.

#include <memory>
#include <string>
#include <vector>

#include "audio/pcm_source.h"
#include "decode/audio_decoder.h"

namespace zentrova::avi {
class AviFile;
}

namespace zentrova::audio {

class DecodedAudioSource final : public PcmSource {
  public:
    // Null with `refusal` when the stream's audio has no decoder here.
    static std::unique_ptr<DecodedAudioSource> open(avi::AviFile& file, int stream,
                                                    std::string& refusal);

    PcmFormat format() const override;
    // Exact for PCM and ADPCM; for MP3 and AC-3 the stream's duration as its header gives it
    // (reads past the decoded end deliver nothing, and the encoder pads with silence).
    int64_t length_frames() const override { return length_; }
    PcmReadResult read(int64_t start_frame, int64_t frame_count, void* buffer,
                       std::size_t buffer_size) override;

    const decode::AudioDecoder& decoder() const { return *decoder_; }
    // Chunks the decoder refused so far (they become silence or are skipped).
    uint64_t damaged_chunks() const { return damaged_chunks_; }

  private:
    DecodedAudioSource(avi::AviFile& file, int stream,
                       std::unique_ptr<decode::AudioDecoder> decoder);
    void start_over();
    // Decodes the next chunk (or finishes the stream); false when nothing more will come.
    bool decode_more();
    int64_t held_frames() const;

    avi::AviFile& file_;
    int stream_;
    std::unique_ptr<decode::AudioDecoder> decoder_;
    int64_t length_ = 0;
    uint32_t next_chunk_ = 0;
    bool finished_ = false;
    int64_t position_ = 0;  // sample frame at samples_[first_]
    std::vector<int16_t> samples_;
    size_t first_ = 0;
    std::vector<uint8_t> chunk_;
    uint64_t damaged_chunks_ = 0;
};

}  // namespace zentrova::audio
