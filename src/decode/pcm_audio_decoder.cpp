/*
 * Turns PCM or float WAVE samples into interleaved 16-bit output. make() accepts 8, 16, 24 or
 * 32-bit integer or 32 or 64-bit float samples with 1 to 18 channels, filling `refusal` otherwise;
 * for any other tag it returns null and leaves `refusal` as it was. One or two channels pass
 * through sample by sample; more are read as floats and mixed down to stereo. A frame split across
 * chunks waits in carry_ until the next chunk completes it.
 */
#include "decode/pcm_audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zentrova::decode {

namespace {

int16_t clamp16(long v) {
    return static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::unique_ptr<PcmAudioDecoder> PcmAudioDecoder::make(const AudioCoding& c, std::string& refusal) {
    const uint16_t tag = c.format_tag;
    const uint32_t mask = c.channel_mask;
    if (tag != kWavePcm && tag != kWaveFloat) return nullptr;
    const bool is_float = tag == kWaveFloat;
    const int bits = c.bits_per_sample;
    const bool known = is_float ? (bits == 32 || bits == 64)
                                : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!known) {
        refusal = std::string(is_float ? "float" : "PCM") + " samples of " + std::to_string(bits) +
                  " bits cannot be read";
        return nullptr;
    }
    if (c.channels < 1 || c.channels > 18) {
        refusal = "PCM audio of " + std::to_string(c.channels) + " channels cannot be read";
        return nullptr;
    }
    return std::unique_ptr<PcmAudioDecoder>(
        new PcmAudioDecoder(c.channels, bits, is_float, c.sample_rate, mask));
}

PcmAudioDecoder::PcmAudioDecoder(int channels, int bits, bool is_float, uint32_t rate,
                                 uint32_t mask)
    : AudioDecoder(channels == 1 ? 1 : 2, rate),
      source_channels_(channels),
      bits_(bits),
      float_(is_float),
      frame_bytes_(static_cast<size_t>(channels) * static_cast<size_t>(bits / 8)) {
    // Two channels need no mix: the output is already stereo and samples are copied pair by pair.
    if (channels > 2) downmix_.emplace(channels, mask);
}

std::string PcmAudioDecoder::name() const {
    std::string s = float_ ? "PCM float " : "PCM ";
    s += std::to_string(bits_) + "-bit";
    if (downmix_) s += ", " + std::to_string(source_channels_) + " channels downmixed to stereo";
    return s;
}

float PcmAudioDecoder::sample_at(const uint8_t* p) const {
    if (float_) {
        if (bits_ == 32) {
            float f;
            std::memcpy(&f, p, 4);
            // Non-finite samples become silence so NaN or infinity never reach the rounding and
            // clamping in sample16_at.
            return std::isfinite(f) ? f : 0.0f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return std::isfinite(d) ? static_cast<float>(d) : 0.0f;
    }
    switch (bits_) {
        case 8:
            // Unsigned, centred on 128: byte 0 gives -1.0 and 255 gives 0.9921875.
            return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32768.0f;
        case 24:
            // The three bytes go into the top of an int32 so the sign comes from the top bit;
            // bytes 00 00 80 make 0x80000000, which gives -1.0.
            return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                           static_cast<uint32_t>(p[1]) << 16 |
                                                           static_cast<uint32_t>(p[2]) << 24)) /
                   2147483648.0f;
        default:
            return static_cast<float>(static_cast<int32_t>(le32(p))) / 2147483648.0f;
    }
}

int16_t PcmAudioDecoder::sample16_at(const uint8_t* p) const {
    // A full-scale 1.0 becomes 32768 and is clamped to 32767.
    if (float_) return clamp16(std::lround(sample_at(p) * 32768.0f));
    switch (bits_) {
        case 8:
            // 0x80 gives 0 and 0xFF gives 127 * 256 = 32512.
            return static_cast<int16_t>((static_cast<int>(p[0]) - 128) * 256);
        case 16:
            return static_cast<int16_t>(p[0] | p[1] << 8);
        case 24: {
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                   static_cast<uint32_t>(p[1]) << 16 |
                                                   static_cast<uint32_t>(p[2]) << 24) >>
                              8;
            // Adding half a step rounds to nearest; 0x7FFFFF becomes (8388607 + 128) >> 8 = 32768,
            // which the clamp brings to 32767.
            return clamp16((v + 128) >> 8);
        }
        default:
            // Same rounding as 24-bit, dropping sixteen bits instead of eight.
            return clamp16((static_cast<long>(static_cast<int32_t>(le32(p))) + 32768) >> 16);
    }
}

void PcmAudioDecoder::convert(const uint8_t* frames, size_t count,
                              std::vector<int16_t>& out) const {
    const size_t bytes = static_cast<size_t>(bits_ / 8);
    // One or two channels: count * source_channels_ samples, converted in place order.
    if (!downmix_) {
        for (size_t i = 0; i < count * static_cast<size_t>(source_channels_); ++i)
            out.push_back(sample16_at(frames + i * bytes));
        return;
    }
    // Each frame is read as floats, mixed to left and right, then scaled by 32768, rounded and
    // clamped.
    std::vector<float> frame(static_cast<size_t>(source_channels_));
    for (size_t f = 0; f < count; ++f) {
        const uint8_t* p = frames + f * frame_bytes_;
        for (int c = 0; c < source_channels_; ++c)
            frame[static_cast<size_t>(c)] = sample_at(p + static_cast<size_t>(c) * bytes);
        float left, right;
        downmix_->mix(frame.data(), left, right);
        out.push_back(clamp16(std::lround(left * 32768.0f)));
        out.push_back(clamp16(std::lround(right * 32768.0f)));
    }
}

DecodeResult PcmAudioDecoder::decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) {
    size_t at = 0;
    if (!carry_.empty()) {
        // Only the bytes that complete the frame are taken: with 6-byte frames and 4 carried, 2
        // are taken.
        const size_t take = std::min(frame_bytes_ - carry_.size(), chunk.size());
        carry_.insert(carry_.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(take));
        at = take;
        // A chunk too short to finish the frame adds to carry_ and outputs nothing.
        if (carry_.size() < frame_bytes_) return DecodeResult::success();
        convert(carry_.data(), 1, out);
        carry_.clear();
    }
    // For a 21-byte chunk with 6-byte frames and nothing carried, 3 frames are converted and 3
    // bytes are kept.
    const size_t whole = (chunk.size() - at) / frame_bytes_;
    convert(chunk.data() + at, whole, out);
    at += whole * frame_bytes_;
    // Fewer than frame_bytes_ bytes remain here; they wait for the next chunk.
    carry_.assign(chunk.begin() + static_cast<ptrdiff_t>(at), chunk.end());
    return DecodeResult::success();
}

}  // namespace zentrova::decode
