#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/pcm_source.h"
#include "common/audio_output.h"

namespace zentrova::audio {

inline constexpr int kSamplesPerFrame = 1152;  // per channel
inline constexpr std::size_t kReadBufferBytes = 4608;

class Resampler;

// One frame's worth of 16-bit PCM at the output rate: left (or mono) in channel 0, right in
// channel 1.
struct PcmBlock {
    std::array<std::array<int16_t, kSamplesPerFrame>, 2> channel{};
};

// Number of output samples (all channels) a source stands for at output_rate; 0 for a
// rate the encoder does not take.
int64_t total_output_samples(const PcmFormat& format, int64_t length_frames,
                             uint32_t output_rate = 44100);

// Cuts a source's PCM into frame blocks at the output rate. 8-bit samples are widened and
// 24-bit ones rounded to 16 bits. For 44.1 kHz output, 11.025 and 22.05 kHz samples are
// repeated 4 or 2 times; any other rate that differs from the output rate goes through the
// sample-rate converter. Sample frames the source fails to deliver are replaced by silence
// and counted.
class PcmBlockReader {
  public:
    PcmBlockReader();
    ~PcmBlockReader();

    // Per job, at prepare: back to the start of the stream, no corrupt samples counted.
    void reset();
    // Per job, at run: the source (format already checked: 1 or more channels, a supported
    // rate and size) and its total from total_output_samples() for the same output rate.
    // False, with error(), when the sample-rate converter cannot be set up.
    bool start(PcmSource& source, const PcmFormat& format, int64_t total_samples,
               uint32_t output_rate = 44100);
    // True when start() set up the sample-rate converter.
    bool converting() const { return resampler_ != nullptr; }
    const std::string& error() const { return error_; }

    // Fills block with the next 1152 samples per channel; returns the number of samples
    // (all channels) the block stands for, 2304 or 1152 while data lasts, 0 at the end.
    int read_block(int coded_channels, PcmBlock& block);

    int64_t total() const { return total_; }
    int64_t remaining() const { return remaining_; }
    uint64_t corrupt_sample_count() const { return corrupt_sample_count_; }

  private:
    int64_t read_frames(int64_t frames);
    // The general path (sample-rate conversion, 24-bit samples): fills interleaved_ with
    // `frames` output sample frames; returns how many came from the source.
    int64_t converted_frames(int64_t frames);
    // Reads the next chunk of source frames as 16-bit samples and converts its rate.
    void convert_next_chunk();
    // Completes a block of `out` interleaved samples standing for `take`: a partial last
    // block is filled with silence; the samples are split into the channels.
    int finish_block(int64_t take, int out, int block_size, int coded_channels, PcmBlock& block);

    PcmSource* source_ = nullptr;
    PcmFormat format_{};
    int source_channels_ = 1;  // channels kept from the source: 1 or 2
    int repeat_ = 1;           // sample repetition to reach 44.1 kHz
    bool general_ = false;     // the sample-rate conversion path is in use
    int64_t total_ = 0;
    int64_t remaining_ = 0;
    int64_t read_position_ = 0;
    uint64_t corrupt_sample_count_ = 0;
    bool first_read_ = true;
    std::vector<uint8_t> work_ = std::vector<uint8_t>(kReadBufferBytes);  // raw read
    std::vector<uint8_t> wide_ = std::vector<uint8_t>(kReadBufferBytes);  // >2 channels
    std::array<int16_t, 2 * kSamplesPerFrame> interleaved_{};

    // General path: converted samples waiting to be cut into blocks, interleaved.
    std::unique_ptr<Resampler> resampler_;
    std::vector<int16_t> pending_;
    std::size_t pending_start_ = 0;
    std::vector<int16_t> chunk_;
    bool input_finished_ = false;
    std::string error_;
};

}  // namespace zentrova::audio
