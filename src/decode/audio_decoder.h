#pragma once

// Source audio decoders behind the AVI reader's audio streams: each turns the stream's
// chunks, in order, into 16-bit samples, interleaved, one channel for a mono source and two
// for every other (more channels are downmixed), at the stream's own rate; the encoder's
// sample-rate converter takes it from there.
//
//   AudioDecoderChoice choice = choose_audio_decoder({tag, channels, rate, align, bits, strf});
//   if (!choice.decoder) refuse(choice.refusal);   // "AC-3 audio needs ..."
//   choice.decoder->decode(chunk_bytes, samples);   // appends to samples
//   choice.decoder->finish(samples);                // what the decoder still holds

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decode/video_decoder.h"

namespace zentrova::decode {

// What the stream's WAVEFORMATEX says.
struct AudioCoding {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    std::span<const uint8_t> format_bytes;  // the whole format record, extension included
    // The extensible record's speaker bits; choose_audio_decoder fills it in and replaces
    // the extensible tag with the sub-format's.
    uint32_t channel_mask = 0;
};

class AudioDecoder {
  public:
    virtual ~AudioDecoder() = default;
    // Shown by probe: "MPEG audio Layer 3 (libmpg123)", "PCM 24-bit".
    virtual std::string name() const = 0;
    // 1 for a mono source, else 2.
    int channels() const { return output_channels_; }
    // The rate of the decoded samples; compressed streams may correct the header's figure
    // once their first frame is decoded.
    uint32_t sample_rate() const { return sample_rate_; }
    // Appends the samples of one chunk. A damaged chunk gives a message; the decoder goes on
    // with the next one.
    virtual DecodeResult decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) = 0;
    // The end of the stream: samples still held come out.
    virtual void finish(std::vector<int16_t>& /*out*/) {}
    // Back to the start of the stream.
    virtual void restart() = 0;
    // Sample frames in `stream_bytes` of data when the coding fixes it (PCM, ADPCM); -1 when
    // only decoding tells.
    virtual int64_t frames_in(uint64_t stream_bytes) const = 0;

  protected:
    AudioDecoder(int output_channels, uint32_t sample_rate)
        : output_channels_(output_channels), sample_rate_(sample_rate) {}
    int output_channels_;
    uint32_t sample_rate_;
};

struct AudioDecoderChoice {
    std::unique_ptr<AudioDecoder> decoder;
    std::string refusal;  // why there is none
};

AudioDecoderChoice choose_audio_decoder(const AudioCoding& coding);

// WAVE format tags.
inline constexpr uint16_t kWavePcm = 0x0001;
inline constexpr uint16_t kWaveMsAdpcm = 0x0002;
inline constexpr uint16_t kWaveFloat = 0x0003;
inline constexpr uint16_t kWaveImaAdpcm = 0x0011;
inline constexpr uint16_t kWaveMpeg = 0x0050;
inline constexpr uint16_t kWaveMpegLayer3 = 0x0055;
inline constexpr uint16_t kWaveAc3 = 0x2000;
inline constexpr uint16_t kWaveExtensible = 0xFFFE;

}  // namespace zentrova::decode
