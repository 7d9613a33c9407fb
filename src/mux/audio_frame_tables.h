#pragma once

#include <cstdint>

namespace zentrova {

// MPEG-1 audio bit rate in kbit/s for a layer (1..3) and bitrate_index (0..14); 0 for
// free format and for indexes outside the table.
uint32_t mpeg_audio_bit_rate_kbps(uint32_t layer, uint32_t bitrate_index);
// Sampling rate in Hz for sampling_frequency 0..2; 0 for the reserved code.
uint32_t mpeg_audio_sampling_rate(uint32_t sampling_frequency);

// AC-3 syncframe size in bytes for fscod 0..2 (48, 44.1, 32 kHz) and frmsizecod 0..37;
// 0 for reserved codes.
uint32_t ac3_frame_bytes(uint32_t fscod, uint32_t frmsizecod);
// Nominal AC-3 bit rate in kbit/s for frmsizecod 0..37; 0 for reserved codes.
uint32_t ac3_bit_rate_kbps(uint32_t frmsizecod);
// Sampling rate in Hz for fscod 0..2; 0 for the reserved code.
uint32_t ac3_sampling_rate(uint32_t fscod);

}  // namespace zentrova
