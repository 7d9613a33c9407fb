#pragma once

// Reading a video elementary stream the way a decoder's buffer sees it: each picture's size
// (its headers included), the rate and buffer its first sequence header states, and a replay
// of the buffer of a variable-rate stream at that rate.

#include <cstdint>
#include <span>
#include <vector>

namespace zentrova {

// Bits of each picture in coding order: from the first header that belongs to it (sequence
// header, group of pictures header or picture header) to the first that belongs to the next
// picture; the last one ends at the sequence end code (or the end of the bytes). The first
// picture starts at byte 0.
std::vector<uint64_t> picture_sizes_in_bits(std::span<const uint8_t> stream);

// What the first sequence header (and its extension, for MPEG-2) states.
struct StatedRate {
    uint64_t bit_rate_value = 0;         // units of 400 bit/s (0x3FFFF: variable, MPEG-1)
    uint32_t vbv_buffer_size_value = 0;  // units of 16384 bits
    bool found = false;
};
StatedRate stated_rate(std::span<const uint8_t> stream);

// The buffer of a variable-rate stream: bits arrive at `rate` while the buffer is not full;
// the first picture is removed once seven eighths of the buffer have arrived, every later
// one a picture period after the one before, each whole at once. A picture that is not
// completely in the buffer when it is removed underflows.
struct BufferReplay {
    int underflows = 0;
    int first_underflow = -1;    // picture number, -1 when none
    double lowest_fullness = 0;  // bits left right after a removal, lowest over the stream
};
BufferReplay replay_variable_rate_buffer(const std::vector<uint64_t>& picture_bits, double rate,
                                         double buffer_bits, double frame_rate);

// The buffer of a constant-rate stream: bits arrive at `rate` all the time; removals as in
// the variable-rate replay. The buffer overflows when it holds more than its size just
// before a removal.
struct ConstantRateReplay {
    int underflows = 0;
    int first_underflow = -1;
    int overflows = 0;
    int first_overflow = -1;
    double lowest_fullness = 0;   // bits left right after a removal
    double highest_fullness = 0;  // bits held right before a removal
};
ConstantRateReplay replay_constant_rate_buffer(const std::vector<uint64_t>& picture_bits,
                                               double rate, double buffer_bits, double frame_rate);

// Most bits in one window of `window_length` consecutive pictures, windows counted from the
// first picture (whole windows only; 0 when the stream is shorter than one window).
uint64_t peak_window_bits(const std::vector<uint64_t>& picture_bits, int window_length);

}  // namespace zentrova
