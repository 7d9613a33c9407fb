#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/pcm_source.h"

namespace zentrova::audio {

inline constexpr int kSamplesPerFrame = 1152;  // per channel
inline constexpr std::size_t kReadBufferBytes = 4608;

// One frame's worth of 44.1 kHz 16-bit PCM: left (or mono) in channel 0, right in channel 1.
struct PcmBlock {
    std::array<std::array<int16_t, kSamplesPerFrame>, 2> channel{};
};

// Number of 44.1 kHz samples (all channels) a source stands for after 8-bit widening and
// sample repetition; 0 for a rate the encoder does not take.
int64_t total_output_samples(const PcmFormat& format, int64_t length_frames);

// Cuts a source's PCM into frame blocks at 44.1 kHz: 8-bit samples are widened, 11.025 and
// 22.05 kHz samples repeated 4 or 2 times, sample frames the source fails to deliver
// replaced by silence and counted.
class PcmBlockReader {
  public:
    // Per job, at prepare: back to the start of the stream, no corrupt samples counted.
    void reset();
    // Per job, at run: the source (format already checked: 1 or more channels, 8 or 16
    // bits, 11025/22050/44100 Hz) and its total from total_output_samples().
    void start(PcmSource& source, const PcmFormat& format, int64_t total_samples);

    // Fills block with the next 1152 samples per channel; returns the number of samples
    // (all channels) the block stands for, 2304 or 1152 while data lasts, 0 at the end.
    int read_block(int coded_channels, PcmBlock& block);

    int64_t total() const { return total_; }
    int64_t remaining() const { return remaining_; }
    uint64_t corrupt_sample_count() const { return corrupt_sample_count_; }

  private:
    int64_t read_frames(int64_t frames);

    PcmSource* source_ = nullptr;
    PcmFormat format_{};
    int source_channels_ = 1;  // channels kept from the source: 1 or 2
    int repeat_ = 1;           // sample repetition to reach 44.1 kHz
    int64_t total_ = 0;
    int64_t remaining_ = 0;
    int64_t read_position_ = 0;
    uint64_t corrupt_sample_count_ = 0;
    bool first_read_ = true;
    std::vector<uint8_t> work_ = std::vector<uint8_t>(kReadBufferBytes);  // raw read
    std::vector<uint8_t> wide_ = std::vector<uint8_t>(kReadBufferBytes);  // >2 channels
    std::array<int16_t, 2 * kSamplesPerFrame> interleaved_{};
};

}  // namespace zentrova::audio
