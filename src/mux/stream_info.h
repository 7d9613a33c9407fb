#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zentrova {

// What the video scan learned about the stream.
struct VideoStreamInfo {
    uint64_t stream_length = 0;  // bytes
    uint32_t sequence_headers = 0;
    uint32_t sequence_end_codes = 0;
    uint32_t pictures = 0;
    uint32_t groups_of_pictures = 0;
    std::array<uint32_t, 4> pictures_by_type{};    // I, P, B, D
    std::array<uint64_t, 4> total_size_by_type{};  // bytes
    std::array<uint64_t, 4> average_size_by_type{};
    uint32_t horizontal_size = 0;
    uint32_t vertical_size = 0;
    uint32_t aspect_ratio_information = 0;
    uint32_t frame_rate_code = 0;
    uint32_t bit_rate = 0;  // the 18-bit field, units of 400 bit/s
    uint32_t vbv_buffer_size = 0;
    uint32_t constrained_parameters_flag = 0;
    uint32_t computed_bit_rate = 0;  // units of 400 bit/s
    // Each access unit's bytes in decoding order; units are decoded one frame period apart.
    std::vector<uint32_t> unit_lengths;
    double unit_period_ticks = 0;
};

// What the audio scan learned about the stream. For AC-3 and LPCM, layer is 0 and
// bitrate_index holds the bit rate in kbit/s.
struct AudioStreamInfo {
    uint64_t stream_length = 0;       // bytes
    uint64_t first_frame_offset = 0;  // bytes before the first frame (AC-3 may start late)
    uint32_t sync_words = 0;
    uint32_t frames_unpadded = 0;
    uint32_t frames_padded = 0;
    uint32_t frame_size = 0;         // bytes, unpadded
    uint32_t frame_size_padded = 0;  // bytes
    uint32_t layer = 0;              // 1..3, 0 = AC-3
    uint32_t protection_bit = 0;
    uint32_t bitrate_index = 0;
    uint32_t sampling_frequency = 0;
    uint32_t mode = 0;
    uint32_t mode_extension = 0;
    uint32_t copyright = 0;
    uint32_t original_home = 0;
    uint32_t emphasis = 0;
    bool lpcm = false;  // DVD linear PCM (common/audio_output.h), cut into 1/600 s frames

    bool is_ac3() const { return layer == 0 && !lpcm; }
    // Carried in private_stream_1 with a substream header.
    bool is_private_stream() const { return layer == 0; }
};

}  // namespace zentrova
