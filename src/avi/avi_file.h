#pragma once

// Our AVI reader: RIFF 'AVI ' files (AVI 1.0 with or without 'idx1') and OpenDML files
// ('AVIX' parts, 'indx'/'ix##' indexes), 64-bit offsets throughout.
//
//   auto opened = AviFile::open(path);
//   if (!opened) { show(opened.error); return; }          // names the file and the problem
//   AviFile& avi = *opened.file;
//   int v = avi.find_stream(StreamKind::video);           // first video stream or -1
//   FrameResult f = avi.read_frame(v, n);                  // packed DIB, bottom-up rows
//   if (f.ok()) use(f.dib.header(), f.dib.palette(), f.dib.pixels());
//   int a = avi.find_stream(StreamKind::audio);
//   AudioReadResult r = avi.read_audio(a, position, frames, buf, sizeof buf);
//
// Every size, offset and count taken from the file is checked against the file size and
// against fixed limits; a damaged file is refused with a message or read as far as it is
// sound. Damaged frames are reported per frame; they never stop other frames from reading.
//
// Threads: one thread may call read_frame while another calls read_audio on the same file;
// read_frame must not be called from two threads at once (it reuses one frame buffer).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "avi/avi_types.h"
#include "decode/video_decoder.h"

namespace zentrova::avi {

class ByteSource;
struct StreamState;
struct DecodePlan;
struct ChunkRef;

// A decoded picture as a packed DIB: 40-byte BITMAPINFOHEADER (biCompression 0, positive
// biHeight), the colour table (256 entries at 8 bits, 16 at 4, 2 at 1, none above), then
// the rows bottom-up, each padded to a multiple of 4 bytes.
struct PackedDib {
    std::span<const uint8_t> bytes;  // the whole DIB
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bit_count = 0;    // 1, 4, 8, 16 (5-5-5), 24 (B,G,R) or 32 (B,G,R,unused)
    uint32_t compression = 0;  // always kBiRgb
    uint32_t stride = 0;       // bytes per row including padding
    uint32_t palette_entries = 0;

    std::span<const uint8_t> header() const { return bytes.first(40); }
    // RGBQUAD entries: blue, green, red, reserved.
    std::span<const uint8_t> palette() const { return bytes.subspan(40, palette_entries * 4u); }
    // Rows bottom-up: the first row is the bottom row of the picture.
    std::span<const uint8_t> pixels() const { return bytes.subspan(40 + palette_entries * 4u); }
};

enum class ReadStatus {
    ok,
    bad_stream,     // no such stream, or not of the kind the call needs
    out_of_range,   // frame number past the end of the stream
    cannot_decode,  // the picture format needs a decompressor we do not have, or the frame
                    // has no picture (an empty chunk with no frame before it)
    damaged,        // the frame's data is missing or shorter than the picture needs
    read_error,     // the file could not be read
};

struct FrameResult {
    ReadStatus status = ReadStatus::bad_stream;
    PackedDib dib;  // valid until the next read_frame on the same AviFile
    // With set_yuv_output: the picture as its decoder's Y'CbCr planes (the DIB's pixels are
    // then not written); null when the picture came as RGB.
    const decode::YuvPicture* yuv = nullptr;
    std::string message;  // why, when status is not ok
    bool ok() const { return status == ReadStatus::ok; }
};

struct AudioReadResult {
    ReadStatus status = ReadStatus::bad_stream;
    uint32_t frames = 0;  // whole sample frames delivered
    size_t bytes = 0;     // frames * block align
    std::string message;
    bool ok() const { return status == ReadStatus::ok; }
};

enum class OpenError {
    none,
    cannot_open,  // the file is missing or unreadable
    not_avi,      // the content is not an AVI file we can read
};

class AviFile {
  public:
    struct OpenResult {
        std::unique_ptr<AviFile> file;
        OpenError error_kind = OpenError::none;
        std::string error;  // "<path>: <problem>" when file is null
        explicit operator bool() const { return file != nullptr; }
    };

    static OpenResult open(const std::string& path);
    // Same reader over bytes in memory; `name` stands for the path in messages.
    static OpenResult open_memory(std::vector<uint8_t> bytes, const std::string& name);

    ~AviFile();
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    const std::string& path() const { return path_; }
    const AviFileInfo& info() const { return info_; }
    int stream_count() const { return static_cast<int>(streams_.size()); }
    const AviStreamInfo& stream_info(int stream) const;
    // Index of the nth (from 0) stream of that kind, in file order; -1 when there is none.
    int find_stream(StreamKind kind, int nth = 0) const;
    // Null unless the stream is of that kind.
    const VideoFormat* video_format(int stream) const;
    const WaveFormat* wave_format(int stream) const;

    // Frame n (0-based, every chunk of the stream counts, empty ones included) of a video
    // stream. An empty chunk repeats the frame before it.
    FrameResult read_frame(int stream, uint32_t frame);
    // Asks the stream's decoder for Y'CbCr pictures where it has them (see FrameResult::yuv).
    void set_yuv_output(int stream, bool on);

    // Up to `frame_count` sample frames starting at `start_frame` of a PCM audio stream,
    // limited to the whole frames that fit into `buffer_size` bytes. Reading at or past the
    // end delivers 0 frames with status ok.
    AudioReadResult read_audio(int stream, uint64_t start_frame, uint32_t frame_count, void* buffer,
                               size_t buffer_size);
    // The bytes of chunk `index` (file order) of any stream, for decoders of compressed
    // audio; false with `message` when it cannot be read.
    bool read_chunk(int stream, uint32_t index, std::vector<uint8_t>& out, std::string& message);

    // Bytes per sample frame used by read_audio; 0 when the stream cannot be read as PCM.
    uint32_t audio_block_align(int stream) const;

  private:
    using Stream = StreamState;
    class Parser;
    AviFile();
    static OpenResult open_source(std::unique_ptr<ByteSource> source, const std::string& name);
    bool stream_is(int stream, StreamKind kind) const;
    // The result for the picture just built in frame_buffer_.
    FrameResult delivered_frame(const DecodePlan& plan) const;
    // read_frame for streams whose decoder takes every chunk in order.
    FrameResult read_in_order(Stream& s, uint32_t frame, uint8_t* pixels);
    bool build_palette(Stream& s, uint32_t frame, std::vector<RgbQuad>& palette,
                       std::string& message);
    // read_frame's steps for a chunk that holds one picture: the decoder's picture, or the
    // stored rows copied or converted to the DIB the caller gets.
    FrameResult decode_chunk(Stream& s, const ChunkRef& c, const std::string& label,
                             uint8_t* pixels);
    FrameResult copy_chunk(const ChunkRef& c, const DecodePlan& plan, const std::string& label,
                           uint8_t* pixels);

    std::string path_;
    std::unique_ptr<ByteSource> source_;
    AviFileInfo info_;
    std::vector<std::unique_ptr<Stream>> streams_;
    std::vector<uint8_t> frame_buffer_;
    std::vector<uint8_t> scratch_;
};

}  // namespace zentrova::avi
