#pragma once

// Reader internals shared by the parser, the index builder and the frame decoder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avi/avi_file.h"
#include "avi/byte_source.h"
#include "decode/video_decoder.h"

namespace zentrova::avi {

// Fixed limits: anything in a file beyond them is refused rather than allocated or walked.
namespace limits {
inline constexpr uint32_t kMaxHeaderChunk = 1u << 20;      // 'avih', 'strh', 'strf', 'strn', ...
inline constexpr uint32_t kMaxIndexChunk = 64u << 20;      // one 'indx' or 'ix##' chunk
inline constexpr uint32_t kMaxChunksPerStream = 1u << 23;  // 38 hours at 60 frames/s
inline constexpr uint32_t kMaxChunksTotal = 1u << 24;      // 256 MiB of chunk records
inline constexpr int32_t kMaxPictureDimension = 32767;     // the frame rectangle is 16-bit
inline constexpr uint64_t kMaxPictureBytes = 1ull << 30;
inline constexpr uint32_t kMaxRiffParts = 1u << 16;
inline constexpr uint32_t kMaxResyncBytes = 1u << 20;  // search for the next chunk header
inline constexpr uint32_t kMaxPaletteChanges = 1u << 16;
inline constexpr uint32_t kMaxPcmBlockAlign = 4096;
}  // namespace limits

enum ChunkFlags : uint32_t {
    kChunkDamaged = 1,    // data cut off by the end of its list or of the file
    kChunkRepeat = 2,     // empty video chunk: offset/size are those of the frame it repeats
    kChunkNoPicture = 4,  // empty video chunk with no frame before it
};

struct ChunkRef {
    uint64_t offset = 0;  // position of the data, just after the 8-byte chunk header
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct PaletteChangeRef {
    uint32_t before_frame = 0;  // applies to this frame and every later one
    uint64_t offset = 0;
    uint32_t size = 0;
};

// How a video format turns into the delivered DIB.
struct DecodePlan {
    // decoder: the stream's VideoDecoder makes a 24-bit picture out of each chunk.
    enum class Conversion { copy, rgb565_to_rgb24, decoder };
    Conversion conversion = Conversion::copy;
    uint32_t width = 0, height = 0;
    bool top_down = false;
    uint16_t source_bits = 0, output_bits = 0;
    uint32_t source_stride = 0, output_stride = 0;
    uint32_t palette_entries = 0;
    uint64_t source_image_bytes = 0;  // the least a chunk must hold
};

// Where an inter-coded stream's decoder stands: chunks before `next_chunk` have been sent,
// `pictures` display frames have come out (a chunk that failed counts as one), and the frame
// buffer holds frame `held` (-1: none).
struct InOrderPosition {
    uint32_t next_chunk = 0;
    uint32_t pictures = 0;
    int64_t held = -1;
    bool finished = false;
};

struct StreamState {
    int number = 0;  // position in the file ('strl' order), also the chunk id's NN
    AviStreamInfo info;
    VideoFormat video;
    WaveFormat wave;
    DecodePlan plan;                                // video only, valid when video.decodable
    std::unique_ptr<decode::VideoDecoder> decoder;  // for Conversion::decoder
    std::string decode_refusal;                     // why the video format is not decodable
    InOrderPosition in_order;                       // for decoders that take chunks in order
    bool yuv_output = false;                        // see AviFile::set_yuv_output
    decode::YuvPicture yuv;                         // the last picture a decoder described
    uint32_t pcm_block_align = 0;  // audio: checked bytes per sample frame, 0 = not PCM
    std::vector<uint8_t> indx;     // raw 'indx' data from the 'strl', when present
    std::vector<ChunkRef> chunks;
    std::vector<uint64_t> byte_starts;  // audio: stream byte position of each chunk
    uint64_t total_bytes = 0;
    std::vector<PaletteChangeRef> palette_changes;
    // Palette with the first `palette_applied` changes applied (frames usually go forward).
    std::vector<RgbQuad> palette_cache;
    size_t palette_applied = 0;
    bool palette_cache_valid = false;
};

// Where the media data lives, as found by the header walk.
struct MoviList {
    uint64_t first_chunk = 0;  // first byte after the 'movi' list type
    uint64_t type_pos = 0;     // position of the 'movi' FOURCC (base of idx1 offsets)
    uint64_t end = 0;          // end of the list, clamped to its RIFF part and the file
};

struct FileLayout {
    uint64_t file_size = 0;
    std::vector<MoviList> movi;  // one per RIFF part, in file order
    bool has_idx1 = false;
    uint64_t idx1_data = 0;
    uint64_t idx1_size = 0;
    uint32_t streams_in_file = 0;
};

// Fills every stream's chunk list from the best index the file offers (falling back to a
// walk of the 'movi' lists) and returns how; false with `error` on a limit breach.
bool build_index(ByteSource& source, const FileLayout& layout, std::vector<StreamState*>& streams,
                 IndexSource& used, std::string& error);

// Decides whether read_frame can deliver the format and how; sets format.decodable. Coded
// pictures get their decoder.
void plan_decode(VideoFormat& format, DecodePlan& plan,
                 std::unique_ptr<decode::VideoDecoder>& decoder, std::string& refusal);

// Stream number from a chunk id "NNxx" (two decimal digits), -1 when it has none.
inline int chunk_stream_number(FourCC id) {
    const int a = static_cast<int>(id & 0xff) - '0';
    const int b = static_cast<int>((id >> 8) & 0xff) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
    return a * 10 + b;
}
inline bool chunk_type_is(FourCC id, char c0, char c1) {
    return static_cast<char>((id >> 16) & 0xff) == c0 && static_cast<char>(id >> 24) == c1;
}

}  // namespace zentrova::avi
