/*
 * Writes a test AVI file described by an AviDesc, either to disk or into memory, optionally split
 * into OpenDML RIFF parts and then deliberately damaged. The Writer first writes every header with
 * zeroed placeholder fields and keeps their positions. It then writes one group of chunks per
 * video frame (text chunks at frame 0, the audio covering that frame, then the video chunk),
 * collecting idx1 entries for the first part and per-stream entries for the OpenDML standard
 * indexes. At the end it patches sizes, lengths, buffer sizes and the super index. A counting sink
 * runs dry passes that size the super index before the real pass, and apply_breakage damages the
 * finished bytes.
 */
#include "avigen/avi_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "avigen/coded_frames.h"
#include "avigen/inter_coded.h"

namespace avigen {

namespace {

// AVIF flags set in the 'avih' flags field: has an index, interleaved (set only with audio), and
// trust chunk types (always set).
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAvifTrustCkType = 0x800;
// idx1 flags: every chunk entry is marked as a key frame, and each LIST 'rec ' entry carries the
// list flag.
constexpr uint32_t kIdx1KeyFrame = 0x10;
constexpr uint32_t kIdx1List = 0x01;
// build_avi keeps JUNK in memory as real zero bytes, so it refuses junk_per_part above this (16
// MiB).
constexpr uint64_t kMemoryJunkLimit = 16u << 20;

// ---- where bytes go ----

class Sink {
  public:
    // Positions are absolute offsets from the start of the output. patch overwrites bytes already
    // written; the Writer only calls it on fields it wrote earlier, so appending resumes at
    // tell().
    virtual ~Sink() = default;
    virtual void write(const uint8_t* data, size_t n) = 0;
    virtual void zeros(uint64_t n) = 0;  // a hole where the medium allows
    virtual uint64_t tell() const = 0;
    virtual void patch(uint64_t pos, const uint8_t* data, size_t n) = 0;
    virtual bool good() const = 0;
    // A counting sink takes sizes only; payloads need not be produced.
    virtual bool counting() const { return false; }
};

// Used for dry runs: it only advances the position, so write_payload hands it a null pointer with
// a size, and patches are dropped.
class CountingSink final : public Sink {
  public:
    void write(const uint8_t*, size_t n) override { pos_ += n; }
    void zeros(uint64_t n) override { pos_ += n; }
    uint64_t tell() const override { return pos_; }
    void patch(uint64_t, const uint8_t*, size_t) override {}
    bool good() const override { return true; }
    bool counting() const override { return true; }

  private:
    uint64_t pos_ = 0;
};

// patch copies into the vector in place, so pos + n must lie within the bytes already written.
class MemorySink final : public Sink {
  public:
    void write(const uint8_t* data, size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
    }
    void zeros(uint64_t n) override { bytes.resize(bytes.size() + static_cast<size_t>(n), 0); }
    uint64_t tell() const override { return bytes.size(); }
    void patch(uint64_t pos, const uint8_t* data, size_t n) override {
        std::memcpy(bytes.data() + pos, data, n);
    }
    bool good() const override { return true; }
    std::vector<uint8_t> bytes;
};

// Keeps its own position instead of asking the stream, so zeros can skip ahead without writing and
// patch can return to the end afterwards.
class FileSink final : public Sink {
  public:
    explicit FileSink(const std::string& path)
        : out_(path, std::ios::binary | std::ios::out | std::ios::trunc) {}
    bool is_open() const { return out_.is_open(); }
    void write(const uint8_t* data, size_t n) override {
        out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        pos_ += n;
    }
    void zeros(uint64_t n) override {
        // Seeking past the end leaves a hole; the bytes that follow close it.
        pos_ += n;
        out_.seekp(static_cast<std::streamoff>(pos_));
    }
    uint64_t tell() const override { return pos_; }
    // After overwriting an earlier field it seeks back to pos_, so the next write appends instead
    // of overwriting.
    void patch(uint64_t pos, const uint8_t* data, size_t n) override {
        out_.seekp(static_cast<std::streamoff>(pos));
        out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        out_.seekp(static_cast<std::streamoff>(pos_));
    }
    bool good() const override { return out_.good(); }
    // The stream's fail state is sticky, so this also reports any write that failed before the
    // close.
    bool close() {
        out_.close();
        return !out_.fail();
    }

  private:
    std::ofstream out_;
    uint64_t pos_ = 0;
};

// ---- little-endian building blocks ----

struct Bytes {
    // Builds little-endian fields, low byte first: u32(0x12345678) appends 78 56 34 12.
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Bytes& u32(uint32_t v) {
        return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
    }
    Bytes& u64(uint64_t v) {
        return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
    }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    // Copies exactly four characters, so every chunk id and list type passed in must be four
    // characters long, like "rec ".
    Bytes& cc(const char* s) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(s[i]));
        return *this;
    }
    Bytes& zeros(size_t n) {
        b.resize(b.size() + n, 0);
        return *this;
    }
};

std::array<uint8_t, 4> le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Stream numbers in chunk ids: 7 gives "07". It needs n below 100, which check_desc keeps by
// allowing at most 99 streams.
std::string two_digits(uint32_t n) {
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// DIB rows are padded to a multiple of 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
// words, so 12 bytes.
uint32_t row_stride(uint32_t width, uint32_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// ---- the writer ----

struct ChunkPlan {
    // Stream number: 0 is video, 1 is audio when enabled, and the text streams come after these.
    uint32_t stream = 0;
    std::string id;
    uint32_t size = 0;
    uint32_t video_frame = 0;  // video chunks
    // Audio chunks cover audio_frames sample frames starting at audio_start; the payload is
    // block_align_ bytes per sample frame.
    uint64_t audio_start = 0;  // audio chunks: first sample frame
    uint32_t audio_frames = 0;
};

// data_pos is the position of the payload, just past the 8-byte chunk header; the ix## chunks
// store it relative to the part's 'movi' FOURCC.
struct IndexEntry {
    uint64_t data_pos = 0;
    uint32_t size = 0;
};

// header_pos is the position of the chunk header; finish_part turns it into an offset from the
// 'movi' FOURCC or from the file start.
struct Idx1Entry {
    std::string id;
    uint32_t flags = 0;
    uint64_t header_pos = 0;
    uint32_t size = 0;
};

// One ix## chunk of one part. size includes its 8-byte header, and duration counts chunks for
// video and text, and sample frames for audio.
struct SuperEntry {
    uint64_t pos = 0;
    uint32_t size = 0;
    uint32_t duration = 0;
};

// Makes one pass over the description into a sink. It holds references to both, so they must
// outlive run().
class Writer {
  public:
    // Example: 2 channels at 16 bits give block_align_ 4, and 160x120 at 24 bits gives a stride of
    // 480 and image_bytes_ 57600.
    Writer(const AviDesc& desc, Sink& sink, uint32_t super_capacity)
        : d_(desc), sink_(sink), super_capacity_(super_capacity) {
        stream_count_ = 1 + (desc.audio.enabled ? 1u : 0u) + desc.extra_streams;
        audio_stream_ = desc.audio.enabled ? 1 : -1;
        block_align_ = static_cast<uint32_t>(desc.audio.channels) * (desc.audio.bits / 8u);
        stride_ = row_stride(desc.video.width, desc.video.depth);
        image_bytes_ = stride_ * desc.video.height;
        super_.resize(stream_count_);
        part_entries_.resize(stream_count_);
    }

    bool run(std::string& error);
    uint32_t parts() const { return parts_; }

    // Positions kept for the breakage step.
    uint64_t riff_size_pos = 0, movi_size_pos = 0;
    uint64_t video_strf_pos = 0;
    std::vector<uint64_t> video_chunk_pos;
    std::vector<uint32_t> video_chunk_size;
    uint64_t idx1_data_pos = 0;
    uint32_t idx1_entries = 0;

  private:
    // Coded sizes are cached because group_for_frame runs before write_payload and the dry runs
    // repeat it. A zero entry means "not yet found", so a coded frame of size 0 would be recoded
    // on each call.
    uint32_t video_chunk_size_of(uint32_t n) const {
        if (is_empty_frame(d_, n)) return 0;
        if (codes_frames(d_.video.compression)) {
            if (coded_sizes_.size() <= n) coded_sizes_.resize(n + 1, 0);
            if (coded_sizes_[n] == 0)
                coded_sizes_[n] = static_cast<uint32_t>(coded_frame(d_, n).size());
            return coded_sizes_[n];
        }
        // Filler for codecs avigen cannot code. The size is at least 64 bytes and forced odd, so a
        // pad byte always follows: 57600 / 10 = 5760, then | 1 gives 5761.
        if (d_.video.compression != 0) return std::max<uint32_t>(64, image_bytes_ / 10) | 1;
        return image_bytes_;
    }
    // Writes the id with a zero size and returns the size field's position, which end_chunk
    // patches later.
    uint64_t begin_chunk(const char* id) {
        Bytes h;
        h.cc(id).u32(0);
        sink_.write(h.b.data(), h.b.size());
        return sink_.tell() - 4;  // size field
    }
    // The size counts only the bytes after the size field. An odd size is followed by one pad byte
    // that the size does not count, so the next chunk starts on an even offset.
    void end_chunk(uint64_t size_pos) {
        const uint64_t size = sink_.tell() - size_pos - 4;
        patch32(size_pos, static_cast<uint32_t>(size));
        if (size & 1) pad();
    }
    // Because end_chunk measures from the size field, a list's size includes its four-character
    // list type.
    uint64_t begin_list(const char* type, const char* list_type) {
        const uint64_t size_pos = begin_chunk(type);
        Bytes t;
        t.cc(list_type);
        sink_.write(t.b.data(), 4);
        return size_pos;
    }
    void chunk(const char* id, const Bytes& data) {
        const uint64_t pos = begin_chunk(id);
        sink_.write(data.b.data(), data.b.size());
        end_chunk(pos);
    }
    void pad() {
        const uint8_t zero = 0;
        sink_.write(&zero, 1);
    }
    void patch32(uint64_t pos, uint32_t v) {
        const auto b = le32(v);
        sink_.patch(pos, b.data(), 4);
    }

    std::vector<ChunkPlan> group_for_frame(uint32_t n);
    uint64_t group_bytes(const std::vector<ChunkPlan>& group) const;
    void write_group(const std::vector<ChunkPlan>& group);
    void write_payload(const ChunkPlan& c);
    void write_headers();
    void start_part();
    bool finish_part(std::string& error);
    uint64_t pending_index_bytes() const;

    const AviDesc& d_;
    Sink& sink_;
    uint32_t super_capacity_;
    uint32_t stream_count_ = 0;
    int audio_stream_ = -1;
    uint32_t block_align_ = 0;
    uint32_t stride_ = 0, image_bytes_ = 0;
    mutable std::vector<uint32_t> coded_sizes_;  // coded frames: chunk sizes found so far
    uint64_t next_audio_ = 0;
    uint32_t parts_ = 0;
    uint32_t first_part_frames_ = 0;
    uint32_t max_video_chunk_ = 0, max_audio_chunk_ = 0;
    // Header fields patched at the end.
    uint64_t avih_pos_ = 0, video_length_pos_ = 0, audio_length_pos_ = 0, dmlh_pos_ = 0;
    uint64_t avih_buffer_pos_ = 0, video_buffer_pos_ = 0, audio_buffer_pos_ = 0;
    std::vector<uint64_t> indx_pos_;
    // The part being written.
    uint64_t part_start_ = 0, part_size_pos_ = 0, part_movi_size_pos_ = 0, part_movi_pos_ = 0;
    std::vector<std::vector<IndexEntry>> part_entries_;
    std::vector<Idx1Entry> idx1_;
    std::vector<std::vector<SuperEntry>> super_;
};

// Must be called for frames 0, 1, 2, ... in order and once each, because next_audio_ carries the
// audio position from one frame to the next.
std::vector<ChunkPlan> Writer::group_for_frame(uint32_t n) {
    std::vector<ChunkPlan> group;
    if (n == 0) {
        for (uint32_t s = 1 + (audio_stream_ >= 0 ? 1u : 0u); s < stream_count_; ++s) {
            // Each extra text stream gets one 12-byte chunk, only in frame 0, with an id like
            // "02tx".
            group.push_back({s, two_digits(s) + "tx", 12, 0, 0, 0});
        }
    }
    if (audio_stream_ >= 0) {
        const uint64_t total = audio_length(d_);
        const uint64_t frame_end =
            n + 1 == d_.video.frames ? total : audio_position_of_frame(d_, n + 1);
        while (next_audio_ < frame_end) {
            // With chunk_frames set, a chunk can run past frame_end; the next frame's loop then
            // starts where it ended, and count is clipped so no chunk passes the total.
            const uint64_t want =
                d_.audio.chunk_frames != 0 ? d_.audio.chunk_frames : frame_end - next_audio_;
            const uint64_t count = std::min(want, total - next_audio_);
            ChunkPlan c{static_cast<uint32_t>(audio_stream_),
                        two_digits(1) + "wb",
                        static_cast<uint32_t>(count * block_align_),
                        0,
                        next_audio_,
                        static_cast<uint32_t>(count)};
            group.push_back(c);
            next_audio_ += count;
        }
    }
    // The video chunk comes last in its group, with id "00dc" when compressed and "00db" when not.
    ChunkPlan v{0, d_.video.compression != 0 ? "00dc" : "00db", video_chunk_size_of(n), n, 0, 0};
    group.push_back(v);
    return group;
}

// 12 bytes for a LIST 'rec ' (8-byte header plus its type), and per chunk 8 + size + pad: a
// 5761-byte chunk takes 5770.
uint64_t Writer::group_bytes(const std::vector<ChunkPlan>& group) const {
    uint64_t bytes = d_.rec_lists ? 12 : 0;
    for (const ChunkPlan& c : group) bytes += 8 + c.size + (c.size & 1);
    return bytes;
}

// Size of the indexes this part still has to write. Each ix## chunk needs an 8-byte header, 24
// header bytes and 8 bytes per entry; idx1, written only in the first part, needs 8 + 16 bytes per
// entry.
uint64_t Writer::pending_index_bytes() const {
    uint64_t bytes = 0;
    for (const auto& entries : part_entries_) {
        if (!entries.empty()) bytes += 32 + 8 * entries.size();
    }
    if (parts_ == 1 && d_.index != IndexKind::none) bytes += 8 + 16 * idx1_.size();
    return bytes;
}

void Writer::write_payload(const ChunkPlan& c) {
    // Dry runs never build payloads, and an empty chunk writes no bytes.
    if (sink_.counting() || c.size == 0) {
        sink_.write(nullptr, c.size);
        return;
    }
    std::vector<uint8_t> data;
    if (c.stream == 0) {
        if (codes_frames(d_.video.compression)) {
            data = coded_frame(d_, c.video_frame);
        } else if (d_.video.compression != 0) {
            data.resize(c.size);
            // Deterministic filler from a 32-bit xorshift (shifts 13, 17, 5), seeded from the
            // frame number so each frame's bytes differ.
            uint32_t x = 0x9E3779B9u * (c.video_frame + 1);
            for (uint8_t& b : data) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                b = static_cast<uint8_t>(x);
            }
        } else {
            // The rows come bottom row first, as a positive biHeight expects. For top_down, output
            // row y takes source row h - 1 - y.
            data = bottom_up_rows(d_, c.video_frame);
            if (d_.video.top_down) {
                std::vector<uint8_t> flipped(data.size());
                const uint32_t h = d_.video.height;
                for (uint32_t y = 0; y < h; ++y) {
                    std::memcpy(flipped.data() + static_cast<size_t>(y) * stride_,
                                data.data() + static_cast<size_t>(h - 1 - y) * stride_, stride_);
                }
                data.swap(flipped);
            }
        }
    } else if (static_cast<int>(c.stream) == audio_stream_) {
        data = pcm_bytes(d_, c.audio_start, c.audio_frames);
    } else {
        // "stream NN\n" is 10 bytes; zeros fill the rest of the 12-byte chunk.
        const std::string text = "stream " + two_digits(c.stream) + "\n";
        data.assign(text.begin(), text.end());
        data.resize(c.size, 0);
    }
    sink_.write(data.data(), data.size());
}

// Writes the chunks, and also records them: idx1 entries for the first part only, ix## entries for
// every part, and video chunk positions and sizes for apply_breakage.
void Writer::write_group(const std::vector<ChunkPlan>& group) {
    uint64_t rec_size_pos = 0;
    if (d_.rec_lists) {
        const uint64_t list_pos = sink_.tell();
        rec_size_pos = begin_list("LIST", "rec ");
        // The LIST entry goes into idx1 ahead of its chunks with size 0; the size is set once the
        // list is closed.
        if (parts_ == 1) idx1_.push_back({"rec ", kIdx1List, list_pos, 0});
    }
    for (const ChunkPlan& c : group) {
        const uint64_t header_pos = sink_.tell();
        Bytes h;
        h.cc(c.id.c_str()).u32(c.size);
        sink_.write(h.b.data(), 8);
        write_payload(c);
        if (c.size & 1) pad();
        if (parts_ == 1) idx1_.push_back({c.id, kIdx1KeyFrame, header_pos, c.size});
        // Payload position, 8 bytes past the chunk header.
        part_entries_[c.stream].push_back({header_pos + 8, c.size});
        if (c.stream == 0) {
            video_chunk_pos.push_back(header_pos);
            video_chunk_size.push_back(c.size);
            max_video_chunk_ = std::max(max_video_chunk_, c.size);
            // In OpenDML files the avih total-frames field counts only the first RIFF part's
            // frames.
            if (parts_ == 1) ++first_part_frames_;
        } else if (static_cast<int>(c.stream) == audio_stream_) {
            max_audio_chunk_ = std::max(max_audio_chunk_, c.size);
        }
    }
    if (d_.rec_lists) {
        const uint64_t size = sink_.tell() - rec_size_pos - 4;
        patch32(rec_size_pos, static_cast<uint32_t>(size));
        // The LIST entry was pushed just before the group's chunks, so it sits group.size() + 1
        // entries from the end.
        if (parts_ == 1) idx1_[idx1_.size() - group.size() - 1].size = static_cast<uint32_t>(size);
    }
}

// Writes RIFF 'AVI ' and LIST 'hdrl' and leaves both open: RIFF is closed by finish_part, hdrl at
// the end here. Fields known only after the data are written as 0, and their positions are kept.
void Writer::write_headers() {
    const VideoDesc& v = d_.video;
    const AudioDesc& a = d_.audio;
    riff_size_pos = begin_list("RIFF", "AVI ");
    part_start_ = 0;
    part_size_pos_ = riff_size_pos;
    const uint64_t hdrl = begin_list("LIST", "hdrl");

    // Microseconds per frame, rounded: 25/1 gives 40000; rate 30000 and scale 1001 give
    // (1001000000 + 15000) / 30000 = 33367.
    const uint32_t period = static_cast<uint32_t>((1000000ull * v.scale + v.rate / 2) / v.rate);
    Bytes avih;
    // The second field is an estimate of bytes per second: image_bytes_ times frames per second
    // (even for compressed video), plus the audio bytes per second, capped at UINT32_MAX.
    avih.u32(period)
        .u32(static_cast<uint32_t>(std::min<uint64_t>(
            UINT32_MAX, static_cast<uint64_t>(image_bytes_) * v.rate / v.scale +
                            (a.enabled ? static_cast<uint64_t>(a.sample_rate) * block_align_ : 0))))
        .u32(0)
        .u32((d_.index != IndexKind::none ? kAvifHasIndex : 0) |
             (a.enabled ? kAvifIsInterleaved : 0) | kAvifTrustCkType)
        .u32(0)  // total frames, patched
        .u32(0)
        .u32(stream_count_)
        .u32(0)  // suggested buffer, patched
        .u32(v.width)
        .u32(v.height)
        .zeros(16);
    // avih_pos_ is where the data starts: +16 is total frames (the fifth field) and +28 is the
    // suggested buffer size (the eighth).
    avih_pos_ = sink_.tell() + 8;
    chunk("avih", avih);
    avih_buffer_pos_ = avih_pos_ + 28;

    // Reserves an OpenDML super index. The 24-byte header holds 4 longs per entry, sub-type 0,
    // type 0 (index of indexes), the entry count patched later, the chunk id and 12 reserved
    // bytes. Then come super_capacity_ empty 16-byte slots, which run fills in.
    auto write_indx = [&](uint32_t stream, const std::string& id) {
        if (!d_.open_dml) return;
        Bytes indx;
        indx.u16(4).u8(0).u8(0).u32(0).cc(id.c_str()).zeros(12).zeros(16 * super_capacity_);
        indx_pos_[stream] = sink_.tell() + 8;
        chunk("indx", indx);
    };
    // A zero position marks a stream without 'indx' (text streams, or any stream when not
    // OpenDML); finish_part and run skip those streams.
    indx_pos_.assign(stream_count_, 0);

    // Video.
    {
        const uint64_t strl = begin_list("LIST", "strl");
        Bytes strh;
        // AVISTREAMHEADER: the handler is the compression code, or 'DIB ' when uncompressed;
        // rate/scale gives the frame rate; length sits at data +32 and the suggested buffer at
        // +36.
        strh.cc("vids")
            .u32(v.compression != 0 ? v.compression : fourcc("DIB "))
            .u32(0)
            .u16(0)
            .u16(0)
            .u32(0)
            .u32(v.scale)
            .u32(v.rate)
            .u32(0)
            .u32(0)  // length, patched
            .u32(0)  // suggested buffer, patched
            .u32(0xFFFFFFFFu)
            .u32(0)
            .u16(0)
            .u16(0)
            .u16(static_cast<uint16_t>(v.width))
            .u16(static_cast<uint16_t>(v.height));
        const uint64_t strh_data = sink_.tell() + 8;
        video_length_pos_ = strh_data + 32;
        video_buffer_pos_ = strh_data + 36;
        chunk("strh", strh);
        Bytes strf;
        // A 40-byte BITMAPINFOHEADER. A negative height marks top-down rows; compression 3 is
        // BI_BITFIELDS for 5-6-5, 0 is BI_RGB. Coded video declares width * height * 3 as the
        // image size, and 8-bit video declares 256 palette colours.
        strf.u32(40)
            .u32(v.width)
            .i32(v.top_down ? -static_cast<int32_t>(v.height) : static_cast<int32_t>(v.height))
            .u16(1)
            .u16(v.compression != 0 ? coded_bit_count(v.compression) : v.depth)
            .u32(v.compression != 0 ? v.compression
                 : v.rgb565         ? 3u
                                    : 0u)
            .u32(v.compression != 0 ? v.width * v.height * 3 : image_bytes_)
            .u32(0)
            .u32(0)
            .u32(v.depth == 8 && v.compression == 0 ? 256 : 0)
            .u32(0);
        if (v.depth == 8 && v.compression == 0) {
            const std::vector<uint8_t> palette = palette_rgbquad();
            strf.b.insert(strf.b.end(), palette.begin(), palette.end());
        }
        // The 5-6-5 red, green and blue masks follow the header, as BI_BITFIELDS requires.
        if (v.rgb565 && v.compression == 0) strf.u32(0xF800).u32(0x07E0).u32(0x001F);
        // The chunk header position: +4 is the size field and +8 the data, both used by
        // apply_breakage.
        video_strf_pos = sink_.tell();
        chunk("strf", strf);
        Bytes name;
        name.b = {'v', 'i', 'd', 'e', 'o', 0};
        chunk("strn", name);
        if (v.display_aspect_x > 0 && v.display_aspect_y > 0) {
            // VideoPropHeader with one field description (progressive frames).
            Bytes vprp;
            vprp.u32(0).u32(0).u32(0).u32(v.width).u32(v.height);
            // The aspect ratio is packed as x in the high 16 bits and y in the low 16 bits: 16:9
            // gives 0x00100009.
            vprp.u32(static_cast<uint32_t>(v.display_aspect_x) << 16 | v.display_aspect_y);
            vprp.u32(v.width).u32(v.height).u32(1);
            vprp.u32(v.height).u32(v.width).u32(0).u32(0).u32(v.width).u32(v.height).u32(0).u32(0);
            chunk("vprp", vprp);
        }
        write_indx(0, v.compression != 0 ? "00dc" : "00db");
        end_chunk(strl);
    }
    // Audio.
    if (a.enabled) {
        const uint64_t strl = begin_list("LIST", "strl");
        Bytes strh;
        // For audio, scale is block_align_ and rate is bytes per second, so rate / scale is the
        // sample rate. Length counts sample frames and is patched later.
        strh.cc("auds")
            .u32(0)
            .u32(0)
            .u16(0)
            .u16(0)
            .u32(0)
            .u32(block_align_)
            .u32(a.sample_rate * block_align_)
            .u32(0)
            .u32(0)  // length, patched
            .u32(0)  // suggested buffer, patched
            .u32(0xFFFFFFFFu)
            .u32(block_align_)
            .u16(0)
            .u16(0)
            .u16(0)
            .u16(0);
        const uint64_t strh_data = sink_.tell() + 8;
        audio_length_pos_ = strh_data + 32;
        audio_buffer_pos_ = strh_data + 36;
        chunk("strh", strh);
        Bytes strf;
        // A WAVEFORMATEX with cbSize 0. The format tag is written as given, but the data are
        // always PCM.
        strf.u16(a.format_tag)
            .u16(a.channels)
            .u32(a.sample_rate)
            .u32(a.sample_rate * block_align_)
            .u16(static_cast<uint16_t>(block_align_))
            .u16(a.bits)
            .u16(0);
        chunk("strf", strf);
        Bytes name;
        name.b = {'a', 'u', 'd', 'i', 'o', 0};
        chunk("strn", name);
        write_indx(1, "01wb");
        end_chunk(strl);
    }
    // Text streams (they only make the stream count up).
    for (uint32_t s = 1 + (a.enabled ? 1u : 0u); s < stream_count_; ++s) {
        const uint64_t strl = begin_list("LIST", "strl");
        Bytes strh;
        strh.cc("txts")
            .u32(0)
            .u32(0)
            .u16(0)
            .u16(0)
            .u32(0)
            .u32(1)
            .u32(1)
            .u32(0)
            .u32(1)
            .u32(12)
            .u32(0xFFFFFFFFu)
            .u32(0)
            .u16(0)
            .u16(0)
            .u16(0)
            .u16(0);
        chunk("strh", strh);
        end_chunk(strl);
    }
    // The dmlh total-frames field (its first 32 bits) is patched by run with the frame count of
    // all parts.
    if (d_.open_dml) {
        const uint64_t odml = begin_list("LIST", "odml");
        Bytes dmlh;
        dmlh.u32(0).zeros(244);
        dmlh_pos_ = sink_.tell() + 8;
        chunk("dmlh", dmlh);
        end_chunk(odml);
    }
    end_chunk(hdrl);
}

// The first part's 'movi' sits inside the RIFF 'AVI ' opened by write_headers; each later part
// opens its own RIFF 'AVIX'.
void Writer::start_part() {
    ++parts_;
    if (parts_ > 1) {
        part_start_ = sink_.tell();
        part_size_pos_ = begin_list("RIFF", "AVIX");
    }
    // begin_list writes the 8-byte LIST header and then the type, so this is where the 'movi'
    // FOURCC lands; every offset in this part is measured from it.
    part_movi_pos_ = sink_.tell() + 8;  // the 'movi' FOURCC
    part_movi_size_pos_ = begin_list("LIST", "movi");
    if (parts_ == 1) movi_size_pos = part_movi_size_pos_;
    if (parts_ > 1 && d_.junk_per_part != 0) {
        Bytes h;
        // The declared size is cast to 32 bits; check_desc keeps junk_per_part below riff_limit,
        // which is at most 0xFFFFFFF0. An odd size gets a pad byte.
        h.cc("JUNK").u32(static_cast<uint32_t>(d_.junk_per_part));
        sink_.write(h.b.data(), 8);
        sink_.zeros(d_.junk_per_part + (d_.junk_per_part & 1));
    }
    for (auto& e : part_entries_) e.clear();
}

// Order matters: the ix## chunks go inside 'movi' after the part's data, then 'movi' is closed,
// then idx1 (first part only) follows it, and last the RIFF size is patched.
bool Writer::finish_part(std::string& error) {
    if (d_.open_dml) {
        // One standard index per stream, offsets counted from the part's 'movi' list.
        for (uint32_t s = 0; s < stream_count_; ++s) {
            const auto& entries = part_entries_[s];
            if (entries.empty() || indx_pos_[s] == 0) continue;
            const std::string id =
                s == 0 ? (d_.video.compression != 0 ? "00dc" : "00db")
                       : two_digits(s) + (static_cast<int>(s) == audio_stream_ ? "wb" : "tx");
            const uint64_t base = part_movi_pos_;
            Bytes ix;
            // A standard index: 2 longs per entry, sub-type 0, type 1 (index of chunks), the entry
            // count, the chunk id, a 64-bit base offset and a reserved field. Then per entry come
            // the payload offset from the base and the size.
            ix.u16(2)
                .u8(0)
                .u8(1)
                .u32(static_cast<uint32_t>(entries.size()))
                .cc(id.c_str())
                .u64(base)
                .u32(0);
            uint32_t duration = 0;
            for (const IndexEntry& e : entries) {
                ix.u32(static_cast<uint32_t>(e.data_pos - base)).u32(e.size);
                // Audio duration counts sample frames: 7056 bytes at block_align_ 4 give 1764.
                // Video and text count 1 per chunk.
                duration += static_cast<int>(s) == audio_stream_ ? e.size / block_align_ : 1;
            }
            const uint64_t pos = sink_.tell();
            chunk(("ix" + two_digits(s)).c_str(), ix);
            super_[s].push_back({pos, static_cast<uint32_t>(ix.b.size() + 8), duration});
        }
    }
    end_chunk(part_movi_size_pos_);
    if (parts_ == 1 && d_.index != IndexKind::none) {
        Bytes idx1;
        // Offsets are measured from the 'movi' FOURCC (the first chunk after it gets offset 4) or,
        // for idx1_absolute, from the start of the file.
        const uint64_t base = d_.index == IndexKind::idx1_absolute ? 0 : part_movi_pos_;
        for (const Idx1Entry& e : idx1_) {
            idx1.cc(e.id.c_str())
                .u32(e.flags)
                .u32(static_cast<uint32_t>(e.header_pos - base))
                .u32(e.size);
        }
        idx1_data_pos = sink_.tell() + 8;
        idx1_entries = static_cast<uint32_t>(idx1_.size());
        chunk("idx1", idx1);
    }
    const uint64_t part_size = sink_.tell() - part_size_pos_ - 4;
    // A RIFF size must fit in 32 bits; a part over 0xFFFFFFF0 bytes stops the run with an error.
    if (part_size > 0xFFFFFFF0ull) {
        error = "RIFF part " + std::to_string(parts_) + " would exceed 4 GiB";
        return false;
    }
    patch32(part_size_pos_, static_cast<uint32_t>(part_size));
    return true;
}

// Every part except the first begins only after the previous part is finished, and the header
// fields are patched only after the last part is closed.
bool Writer::run(std::string& error) {
    write_headers();
    start_part();
    for (uint32_t n = 0; n < d_.video.frames; ++n) {
        const std::vector<ChunkPlan> group = group_for_frame(n);
        if (d_.open_dml && n > 0) {
            const uint64_t group_size = group_bytes(group);
            // Estimates how much the indexes grow with this group: 8 bytes per ix## entry, 16 per
            // idx1 entry in the first part (plus one for a possible 'rec ' entry), and 64 bytes
            // for new ix## headers. A part is cut before the group if adding it would pass
            // riff_limit.
            const uint64_t index_growth =
                8 * group.size() + (parts_ == 1 ? 16 * (group.size() + 1) : 0) + 64;
            const bool frame_cut = d_.frames_per_part != 0 && n % d_.frames_per_part == 0;
            if (frame_cut ||
                sink_.tell() - part_start_ + group_size + pending_index_bytes() + index_growth >
                    d_.riff_limit) {
                if (!finish_part(error)) return false;
                start_part();
            }
        }
        write_group(group);
        // Only FileSink can go bad; checking after each group stops a failed write (a full disk)
        // early.
        if (!sink_.good()) {
            error = "writing failed";
            return false;
        }
    }
    if (!finish_part(error)) return false;

    // Header fields known only now.
    const uint32_t frames = d_.video.frames;
    // OpenDML readers take the total from dmlh; avih counts only the first part.
    patch32(avih_pos_ + 16, d_.open_dml ? first_part_frames_ : frames);
    patch32(avih_buffer_pos_, std::max(max_video_chunk_, max_audio_chunk_));
    patch32(video_length_pos_, frames);
    patch32(video_buffer_pos_, max_video_chunk_);
    if (audio_stream_ >= 0) {
        patch32(audio_length_pos_, static_cast<uint32_t>(audio_length(d_)));
        patch32(audio_buffer_pos_, max_audio_chunk_);
    }
    if (d_.open_dml) {
        patch32(dmlh_pos_, frames);
        for (uint32_t s = 0; s < stream_count_; ++s) {
            if (indx_pos_[s] == 0) continue;
            // The super index slots were reserved in the headers before the number of parts was
            // known, so more parts cannot be recorded.
            if (super_[s].size() > super_capacity_) {
                error = "super index capacity exceeded";
                return false;
            }
            // +4 is the entry count; the 16-byte entries start at +24 (a 64-bit position, the
            // size, the duration).
            patch32(indx_pos_[s] + 4, static_cast<uint32_t>(super_[s].size()));
            for (size_t i = 0; i < super_[s].size(); ++i) {
                Bytes e;
                e.u64(super_[s][i].pos).u32(super_[s][i].size).u32(super_[s][i].duration);
                sink_.patch(indx_pos_[s] + 24 + 16 * i, e.b.data(), e.b.size());
            }
        }
    }
    if (!sink_.good()) {
        error = "writing failed";
        return false;
    }
    return true;
}

// Damage applied to a finished file; returns the size to cut the file to (or its size).
uint64_t apply_breakage(const AviDesc& d, const Writer& w, Sink& sink) {
    // Either patches fields in place or returns a shorter size; the caller then cuts the output to
    // it. The frame vectors are indexed by frame, since each frame has exactly one video chunk.
    const uint64_t size = sink.tell();
    const uint32_t middle = d.video.frames / 2;
    auto put = [&](uint64_t pos, uint32_t v) {
        const auto b = le32(v);
        sink.patch(pos, b.data(), 4);
    };
    switch (d.breakage) {
        case Breakage::none:
            break;
        case Breakage::truncated_header:
            // Cuts 20 bytes into the BITMAPINFOHEADER data.
            return w.video_strf_pos + 8 + 20;
        case Breakage::truncated_data: {
            uint32_t k = middle;
            while (k + 1 < w.video_chunk_size.size() && w.video_chunk_size[k] == 0) ++k;
            return w.video_chunk_pos[k] + 8 + w.video_chunk_size[k] / 2;
        }
        case Breakage::chunk_size_past_end:
            // +4 is the chunk's size field.
            put(w.video_chunk_pos[middle] + 4, 0x7FFFFFF0u);
            break;
        case Breakage::header_size_past_end:
            put(w.video_strf_pos + 4, 0x7FFFFFF0u);
            break;
        case Breakage::index_outside_file:
            for (uint32_t i = 0; i < w.idx1_entries; ++i) {
                // Each entry's offset field (+8 in its 16-byte record) points past the end, 16
                // bytes apart, clamped to 0xFFFFFFF0.
                const uint64_t outside = size + 4096 + 16ull * i;
                put(w.idx1_data_pos + 16ull * i + 8,
                    outside <= 0xFFFFFFF0u ? static_cast<uint32_t>(outside) : 0xFFFFFFF0u);
            }
            break;
        case Breakage::riff_sizes_zero:
            put(w.riff_size_pos, 0);
            put(w.movi_size_pos, 0);
            break;
    }
    return size;
}

// Dry runs count the RIFF parts so the super index is sized to fit before the real pass.
uint32_t super_index_capacity(const AviDesc& desc, std::string& error) {
    if (!desc.open_dml) return 1;
    uint32_t capacity = 16;
    for (;;) {
        CountingSink counter;
        Writer dry(desc, counter, capacity);
        if (!dry.run(error)) return 0;
        if (dry.parts() <= capacity) return capacity;
        capacity = dry.parts() + 4;  // a bigger header can move the first cut a little
    }
}

}  // namespace

// Writer relies on these limits: at most 99 streams for two-digit ids, a bounded picture size, and
// audio chunks that fit 32-bit sizes. Returns the first problem it finds.
std::string check_desc(const AviDesc& d) {
    const VideoDesc& v = d.video;
    const AudioDesc& a = d.audio;
    if (v.width < 1 || v.width > 16384 || v.height < 1 || v.height > 16384) {
        return "width and height must be 1..16384";
    }
    if (v.depth != 8 && v.depth != 16 && v.depth != 24 && v.depth != 32) {
        return "depth must be 8, 16, 24 or 32";
    }
    // The size bound uses 32 bits per pixel for every depth except 8 (the worst case): 16384x16384
    // is 1 GiB, which is refused.
    if (static_cast<uint64_t>(row_stride(v.width, v.depth == 8 ? 8 : 32)) * v.height >
        (256u << 20)) {
        return "pictures above 256 MiB are not written";
    }
    if (v.rate == 0 || v.scale == 0) return "rate and scale must be positive";
    if (v.rgb565 && v.depth != 16) return "5-6-5 needs depth 16";
    if (v.compression == fourcc("dvsd") &&
        !(v.width == 720 && (v.height == 480 || v.height == 576)))
        return "DV frames are 720x480 or 720x576";
    if ((is_mpeg4_code(v.compression) || is_h264_code(v.compression)) &&
        (v.width % 2 != 0 || v.height % 2 != 0 || v.width < 16 || v.height < 16))
        return "MPEG-4 and H.264 pictures are even-sized, at least 16x16";
    if (v.quantiser < 1 || v.quantiser > 31) return "the quantiser is 1..31";
    if (v.b_frames > 4) return "at most 4 B-frames in a row";
    if (v.frames < 1 || v.frames > 10000000) return "frames must be 1..10000000";
    if (v.empty_leading_frames > v.frames) return "more empty leading frames than frames";
    for (uint32_t n : v.empty_frames) {
        if (n >= v.frames) return "an empty frame is past the last frame";
    }
    if (a.enabled) {
        if (a.channels < 1 || a.channels > 8) return "audio channels must be 1..8";
        if (a.bits != 8 && a.bits != 16 && a.bits != 24) return "audio bits must be 8, 16 or 24";
        if (a.sample_rate < 1000 || a.sample_rate > 192000) {
            return "audio sample rate must be 1000..192000";
        }
        if (a.chunk_frames > (1u << 20)) return "audio chunks above 2^20 sample frames";
        // Rounded up by one: at 44100 Hz and 25 fps, 1764 + 1 = 1765 sample frames, or 7060 bytes
        // for 2 channels at 16 bits.
        const uint64_t per_frame = static_cast<uint64_t>(v.scale) * a.sample_rate / v.rate + 1;
        if (a.chunk_frames == 0 && per_frame * a.channels * (a.bits / 8) > (64u << 20)) {
            return "audio chunk per video frame above 64 MiB";
        }
    }
    if (1 + (a.enabled ? 1u : 0u) + static_cast<uint64_t>(d.extra_streams) > 99) {
        return "at most 99 streams";
    }
    if (d.flash.interval_frames != 0 && d.flash.first_frame >= v.frames) {
        return "the first flash is past the last frame";
    }
    if (d.open_dml) {
        if (d.riff_limit < (64u << 10) || d.riff_limit > 0xFFFFFFF0ull) {
            return "riff limit must be 64 KiB..4 GiB";
        }
        if (d.junk_per_part >= d.riff_limit) return "junk per part must be below the riff limit";
    } else if (d.junk_per_part != 0 || d.frames_per_part != 0) {
        return "junk and frames per part need OpenDML";
    }
    if (d.breakage == Breakage::index_outside_file && d.index == IndexKind::none) {
        return "index_outside_file needs an index";
    }
    if ((d.breakage == Breakage::truncated_data || d.breakage == Breakage::chunk_size_past_end) &&
        v.frames < 2) {
        return "this breakage needs at least 2 frames";
    }
    return {};
}

// Checks the description, sizes the super index with dry runs, writes the file, damages it, closes
// it, and truncates it when apply_breakage asked for a shorter size. ok is set only when every
// step succeeded.
WriteResult write_avi(const AviDesc& desc, const std::string& path) {
    WriteResult result;
    result.error = check_desc(desc);
    if (!result.error.empty()) return result;
    const uint32_t capacity = super_index_capacity(desc, result.error);
    if (!result.error.empty()) return result;
    uint64_t final_size = 0;
    {
        FileSink sink(path);
        if (!sink.is_open()) {
            result.error = "cannot create " + path;
            return result;
        }
        Writer writer(desc, sink, capacity);
        if (!writer.run(result.error)) return result;
        final_size = apply_breakage(desc, writer, sink);
        result.riff_parts = writer.parts();
        if (!sink.close()) {
            result.error = "writing " + path + " failed";
            return result;
        }
    }
    std::error_code ec;
    // A file_size error makes the sizes differ, so the cut is attempted and its error is reported.
    if (final_size != std::filesystem::file_size(path, ec)) {
        std::filesystem::resize_file(path, final_size, ec);
        if (ec) {
            result.error = "cannot cut " + path + ": " + ec.message();
            return result;
        }
    }
    result.file_size = final_size;
    result.ok = true;
    return result;
}

// Same as write_avi but into memory. It returns an empty vector on any error, and result_out is
// filled only when it is non-null.
std::vector<uint8_t> build_avi(const AviDesc& desc, WriteResult* result_out) {
    WriteResult result;
    std::vector<uint8_t> bytes;
    result.error = check_desc(desc);
    if (result.error.empty() && desc.junk_per_part > kMemoryJunkLimit) {
        result.error = "junk per part above 16 MiB is only written to files";
    }
    if (result.error.empty()) {
        const uint32_t capacity = super_index_capacity(desc, result.error);
        if (result.error.empty()) {
            MemorySink sink;
            Writer writer(desc, sink, capacity);
            if (writer.run(result.error)) {
                const uint64_t final_size = apply_breakage(desc, writer, sink);
                // Truncates to the size apply_breakage returned; without breakage that is the full
                // size, so nothing changes.
                sink.bytes.resize(static_cast<size_t>(final_size));
                bytes = std::move(sink.bytes);
                result.riff_parts = writer.parts();
                result.file_size = bytes.size();
                result.ok = true;
            }
        }
    }
    if (result_out) *result_out = result;
    return bytes;
}

}  // namespace avigen
