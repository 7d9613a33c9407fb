#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::testing {

// Elementary streams with valid headers and arbitrary picture or frame data, for
// multiplexer tests that cannot use the real encoders. Picture data never holds a start
// code prefix, so a scanner finds exactly the headers written here.
struct VideoRecipe {
    bool mpeg2 = false;
    uint32_t horizontal_size = 352;
    uint32_t vertical_size = 288;
    uint32_t frame_rate_code = 3;  // 25 fps
    uint32_t bit_rate = 2875;      // units of 400 bit/s
    bool marker_bit = true;        // false writes a 0 where the sequence header wants a 1
    uint32_t gop_count = 2;
    uint32_t gop_size = 12;    // N
    uint32_t ip_distance = 3;  // M
    uint32_t i_size = 12000;   // bytes of picture data per type
    uint32_t p_size = 5000;
    uint32_t b_size = 2000;
    bool sequence_header_per_gop = true;
    bool end_code = true;
    bool field_pictures = false;  // MPEG-2 only: each frame coded as two fields
    uint32_t seed = 1;
};

// One picture as written, in coding order.
struct WrittenPicture {
    uint32_t type = 0;  // 1 I, 2 P, 3 B
    uint32_t temporal_reference = 0;
    uint64_t picture_offset = 0;  // byte offset of its picture start code
    uint64_t unit_offset = 0;     // where a unit starting with it begins with headers before it
};

struct WrittenVideo {
    std::vector<uint8_t> bytes;
    std::vector<WrittenPicture> pictures;
};

WrittenVideo make_video_stream(const VideoRecipe& recipe);

struct Layer2Recipe {
    uint32_t bitrate_index = 11;      // 224 kbit/s
    uint32_t sampling_frequency = 0;  // 44.1 kHz
    uint32_t frames = 40;
    uint32_t id_bit = 1;
    bool trailing_zero_byte = true;  // as the audio encoder ends its stream
    uint32_t seed = 2;
};

struct WrittenAudio {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> frame_sizes;
    std::vector<uint32_t> padding_bits;
};

WrittenAudio make_layer2_stream(const Layer2Recipe& recipe);

struct Ac3Recipe {
    uint32_t fscod = 0;                                                  // 48 kHz
    std::vector<uint32_t> frmsizecodes = std::vector<uint32_t>(20, 14);  // 112 kbit/s
    uint32_t seed = 3;
};

WrittenAudio make_ac3_stream(const Ac3Recipe& recipe);

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace zentrova::testing
