#pragma once

// Reads the headers of a video elementary stream (MPEG-1 or MPEG-2) into lists of sequence
// headers, groups of pictures and pictures with their offsets, as the verifier's checks
// need them. Picture data is passed over; only start codes and the headers after them are
// read.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/picture_type.h"

namespace zentrova {

struct ScannedSequence {
    uint64_t offset = 0;
    uint32_t horizontal_size = 0;
    uint32_t vertical_size = 0;
    uint32_t aspect_ratio_information = 0;
    uint32_t frame_rate_code = 0;
    uint64_t bit_rate_value = 0;         // units of 400 bit/s, extension bits included
    uint32_t vbv_buffer_size_value = 0;  // units of 16384 bits, extension bits included
    bool marker_bit = true;
    bool mpeg2 = false;  // a sequence extension follows
    uint32_t profile_and_level = 0;
    bool progressive_sequence = true;
    uint32_t chroma_format = 1;
};

struct ScannedGop {
    uint64_t offset = 0;
    bool closed_gop = false;
    bool broken_link = false;
    size_t first_picture = 0;  // index of the picture after it
};

struct ScannedPicture {
    uint64_t offset = 0;      // of its picture start code
    uint64_t unit_begin = 0;  // first byte of the headers that open it (0 for the first)
    uint64_t unit_end = 0;    // where the next picture's unit (or the end code) begins
    PictureType type{};       // as read, also a forbidden value
    uint32_t temporal_reference = 0;
    uint32_t vbv_delay = 0;
    uint32_t picture_structure = 3;
    bool repeat_first_field = false;
    bool progressive_frame = true;
};

struct VideoScan {
    std::vector<ScannedSequence> sequences;
    std::vector<ScannedGop> gops;
    std::vector<ScannedPicture> pictures;
    bool starts_with_sequence_header = false;
    bool end_code = false;
    uint64_t end_code_offset = 0;
    uint64_t size = 0;  // bytes of the stream
};

VideoScan scan_video_stream(std::span<const uint8_t> stream);

// Pictures per second for a frame_rate_code, 0 for a forbidden or reserved code.
double frame_rate_for_code(uint32_t frame_rate_code);

}  // namespace zentrova
