#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrova::audio {

// The wave format of a PCM audio stream.
struct PcmFormat {
    uint16_t format_tag = 1;  // 1 = uncompressed PCM
    uint16_t channels = 0;
    uint32_t samples_per_second = 0;
    uint16_t bits_per_sample = 0;
    uint16_t block_align = 0;  // bytes per sample frame
};

// What one read delivered: whole sample frames and the bytes they fill.
struct PcmReadResult {
    int64_t frames = 0;
    int64_t bytes = 0;
};

// The audio stream of an opened source, as the encoder needs it. Samples are little-endian
// and interleaved per sample frame; 8-bit samples are unsigned.
class PcmSource {
  public:
    virtual ~PcmSource() = default;
    virtual PcmFormat format() const = 0;
    // Stream length in sample frames.
    virtual int64_t length_frames() const = 0;
    // Reads up to frame_count sample frames starting at start_frame into buffer, never more
    // than buffer_size bytes. Delivering fewer frames than asked for is not an error.
    virtual PcmReadResult read(int64_t start_frame, int64_t frame_count, void* buffer,
                               std::size_t buffer_size) = 0;
};

}  // namespace zentrova::audio
