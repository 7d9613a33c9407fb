#pragma once

// The maximum-bit-rate pass of variable-rate MPEG-2 streams without a stated maximum: the
// sequence headers are written with bit_rate_value 0, their positions go to a record file
// (8-byte little-endian offsets of each header's bit_rate_value field), and after the
// stream is complete the measured maximum is written into every header.

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/reporter.h"

namespace zentrova {

// The three bytes written over bit_rate_value, the marker bit and the top five bits of
// vbv_buffer_size_value: v = ceil(max_window_bits / 400), low 18 bits.
struct BitRatePatch {
    uint8_t bytes[3];
};
BitRatePatch make_bit_rate_patch(uint32_t max_window_bits, int vbv_buffer_size);

// Appends one record (offset of the bit_rate_value field of a header starting at byte
// header_byte). False when the write fails.
bool record_sequence_header(std::FILE* file, uint64_t header_byte);

// Writes the patch at every recorded offset of the stream. Positions are 64-bit, so
// headers beyond 2 GiB are reached. Reports its failures and returns false.
bool patch_sequence_bit_rates(const std::string& video_stream_path,
                              const std::string& max_rate_path, uint32_t max_window_bits,
                              int vbv_buffer_size, Reporter& reporter);

}  // namespace zentrova
