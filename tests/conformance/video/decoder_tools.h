#pragma once

// Running the real decoders on our streams and reading back what they produced.

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::conformance {

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};
CommandResult run_command(const std::string& command);

// One decoded picture, planes at the stream's display size.
struct DecodedPicture {
    std::vector<uint8_t> y, cb, cr;
};

struct Decoded {
    std::vector<DecodedPicture> pictures;
    std::string messages;  // warnings and errors the decoder printed
};

// ffmpeg to raw planar YUV (chroma_format 1: 4:2:0, 2: 4:2:2).
Decoded decode_with_ffmpeg(const std::string& stream, int width, int height, int chroma_format,
                           const std::string& work_dir);
// mpeg2dec to PGM files, one per picture in display order.
Decoded decode_with_mpeg2dec(const std::string& stream, int width, int height, int chroma_format,
                             const std::string& work_dir);
// Picture types in display order as ffprobe reports them ("IBBP...").
std::string picture_types_with_ffprobe(const std::string& stream);

double psnr(const uint8_t* a, const uint8_t* b, size_t n);

// What the stream itself says, parsed from its bytes.
struct StreamFacts {
    std::vector<uint64_t> picture_offsets;  // byte offsets of picture start codes
    std::vector<int> vbv_delays;
    std::vector<int> picture_types;                  // coding order
    std::vector<uint32_t> sequence_bit_rate_values;  // one per sequence header (18 bits)
    uint64_t size = 0;
};
StreamFacts parse_stream(const std::vector<uint8_t>& bytes);

}  // namespace zentrova::conformance
