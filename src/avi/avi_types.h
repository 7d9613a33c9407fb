#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "avi/fourcc.h"
#include "common/field_order.h"

namespace zentrova::avi {

// Streams beyond this many (in file order) are ignored: their headers are not delivered and
// their chunks are skipped.
inline constexpr int kMaxStreams = 25;

enum class StreamKind { video, audio, other };

// biCompression values of uncompressed pictures.
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiBitfields = 3;

// wFormatTag values.
inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// How the chunks of the file were located.
enum class IndexSource {
    super_index,         // OpenDML 'indx' super index with its 'ix##' standard indexes
    idx1_movi_relative,  // 'idx1' with offsets counted from the 'movi' list (the usual form)
    idx1_absolute,       // 'idx1' with offsets counted from the start of the file
    scan,                // no usable index: the 'movi' lists were walked
};

struct FrameRect {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// The file as a whole.
struct AviFileInfo {
    uint32_t width = 0;  // picture size of the first video stream ('avih' when none)
    uint32_t height = 0;
    uint32_t rate = 0;             // frame rate = rate / scale of the first video stream;
    uint32_t scale = 1;            //   scale is never 0 (rate is 0 when the file gives none)
    uint32_t length_frames = 0;    // frames of the first video stream, counted from its index
    uint32_t stream_count = 0;     // streams delivered, at most kMaxStreams
    uint32_t streams_in_file = 0;  // 'strl' lists present, including ignored ones
    // Header hints, as stored.
    uint32_t micro_sec_per_frame = 0;
    uint32_t max_bytes_per_sec = 0;
    uint32_t flags = 0;
    uint32_t header_total_frames = 0;  // 'dmlh' total frames when present, else 'avih'
    // Layout.
    bool open_dml = false;    // has an 'odml' header list or 'AVIX' parts
    uint32_t riff_parts = 1;  // RIFF 'AVI ' plus the 'AVIX' parts
    IndexSource index_source = IndexSource::scan;
};

// One stream, from its 'strh' header; counts are taken from the index, not from the header.
struct AviStreamInfo {
    StreamKind kind = StreamKind::other;
    FourCC type = 0;     // 'vids', 'auds', 'txts', ...
    FourCC handler = 0;  // preferred codec as stored (may differ from biCompression)
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initial_frames = 0;
    uint32_t scale = 1;  // units per second = rate / scale; scale is never 0
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;         // video: frames; PCM audio: sample frames; else units indexed
    uint32_t header_length = 0;  // dwLength as stored (a hint)
    uint32_t suggested_buffer_size = 0;
    uint32_t quality = 0;
    uint32_t sample_size = 0;
    FrameRect frame;           // video: always the picture size (0, 0, width, height) when stored
                               // rectangle is empty or does not match the picture
    std::string name;          // 'strn', empty when absent
    uint32_t chunk_count = 0;  // data chunks found for the stream
    uint64_t data_bytes = 0;   // their total size
};

struct RgbQuad {
    uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

// BITMAPINFOHEADER fields as stored in the video 'strf'.
struct BitmapInfoHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top-down
    uint16_t planes = 0;
    uint16_t bit_count = 0;
    uint32_t compression = 0;  // kBiRgb, kBiBitfields, or a FOURCC
    uint32_t size_image = 0;
    int32_t x_pels_per_meter = 0;
    int32_t y_pels_per_meter = 0;
    uint32_t clr_used = 0;
    uint32_t clr_important = 0;
};

// Format extra bytes past this many are not kept: codec setups are far smaller.
inline constexpr size_t kMaxFormatExtraBytes = 64 * 1024;

struct VideoFormat {
    BitmapInfoHeader header;
    std::vector<RgbQuad> palette;  // 2^bit_count entries for 1/4/8 bits (black past those stored)
    std::array<uint32_t, 3> masks{};  // red, green, blue; BI_BITFIELDS only
    std::vector<uint8_t> raw;         // the 'strf' bytes as stored
    // The bytes after the 40-byte BITMAPINFOHEADER, which codecs use for their own setup
    // (HuffYUV's code tables); at most kMaxFormatExtraBytes, empty when there are none.
    std::vector<uint8_t> extra;
    bool decodable = false;  // read_frame can deliver this format
    // The decoder that turns the stored pictures into 24-bit ones ("raw YUV 4:2:2 'YUY2'");
    // empty for uncompressed pictures, which are delivered as stored.
    std::string decoder_name;
    // The frame's display aspect as an OpenDML 'vprp' header states it (16:9 for an
    // anamorphic capture, say); 0:0 when the file does not say.
    uint16_t display_aspect_x = 0;
    uint16_t display_aspect_y = 0;
    // The field layout the 'vprp' header states; unknown when the file does not say.
    FieldOrder stated_field_order = FieldOrder::unknown;
};

// WAVEFORMATEX fields as stored in the audio 'strf' (missing trailing fields read as 0).
struct WaveFormat {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint32_t avg_bytes_per_sec = 0;
    uint16_t block_align = 0;  // as stored; reads use a checked value (see AviFile)
    uint16_t bits_per_sample = 0;
    uint16_t extra_size = 0;   // cbSize
    std::vector<uint8_t> raw;  // the 'strf' bytes as stored; raw.size() is the format size

    // Plain PCM, or WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
    bool is_pcm() const;
};

}  // namespace zentrova::avi
