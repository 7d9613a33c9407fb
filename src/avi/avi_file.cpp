// Header walk of RIFF 'AVI ' / 'AVIX' files and the public reading operations.

#include "avi/avi_file.h"
#include "avi/video_properties.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "avi/avi_internal.h"
#include "avi/byte_order.h"

namespace zentrova::avi {

namespace {

// Each tag is compared with le::u32 of four file bytes, so fourcc() has to pack its characters in
// the order a little-endian read of those bytes gives, or no chunk would match.
constexpr FourCC kRiff = fourcc("RIFF");
constexpr FourCC kList = fourcc("LIST");
constexpr FourCC kAvi = fourcc("AVI ");
constexpr FourCC kAvix = fourcc("AVIX");
constexpr FourCC kHdrl = fourcc("hdrl");
constexpr FourCC kMovi = fourcc("movi");
constexpr FourCC kIdx1 = fourcc("idx1");
constexpr FourCC kAvih = fourcc("avih");
constexpr FourCC kStrl = fourcc("strl");
constexpr FourCC kStrh = fourcc("strh");
constexpr FourCC kStrf = fourcc("strf");
constexpr FourCC kStrn = fourcc("strn");
constexpr FourCC kIndx = fourcc("indx");
constexpr FourCC kVprp = fourcc("vprp");
constexpr FourCC kOdml = fourcc("odml");
constexpr FourCC kDmlh = fourcc("dmlh");
constexpr FourCC kVids = fourcc("vids");
constexpr FourCC kAuds = fourcc("auds");

// PCM sub-format GUID of WAVE_FORMAT_EXTENSIBLE.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// One chunk header as read_header fills it. The id and size come from the eight header bytes,
// while data and next are absolute file offsets. For example, a chunk at 100 with size 5 has data
// 108 and next 114, because of the pad byte.
struct ChunkHeader {
    FourCC id = 0;
    uint32_t size = 0;
    uint64_t data = 0;  // first data byte
    uint64_t next = 0;  // next sibling (size padded to even)
};

// Builds the stream name used in error messages, for example "stream 2" for number 2.
std::string stream_label(int number) {
    return "stream " + std::to_string(number);
}

}  // namespace

// Plain PCM always counts. The extensible tag counts only when the raw format holds at least 40
// bytes and its sub-format at offset 24 equals kPcmSubFormat, so a shorter extensible format is
// treated as not PCM.
bool WaveFormat::is_pcm() const {
    if (format_tag == kWaveFormatPcm) return true;
    return format_tag == kWaveFormatExtensible && raw.size() >= 40 &&
           std::memcmp(raw.data() + 24, kPcmSubFormat, 16) == 0;
}

// Walks the RIFF structure and the headers; the chunk lists come from build_index.
class AviFile::Parser {
  public:
    // The parser keeps references to the source and to the AviFile being filled, so both must
    // outlive it. The file size is read once here and bounds the part walks.
    Parser(ByteSource& source, AviFile& out) : source_(source), out_(out) {
        layout_.file_size = source.size();
    }
    bool parse(std::string& error);

  private:
    bool parse_first_part(uint32_t& riff_size, std::string& error);
    void find_continuation_parts(uint32_t riff_size);
    void count_chunks(Stream& s);
    void fill_file_info();
    bool read_header(uint64_t pos, uint64_t end, ChunkHeader& h);
    bool read_list_type(const ChunkHeader& h, uint64_t end, FourCC& type);
    bool read_chunk(const ChunkHeader& h, uint64_t end, uint32_t max, const char* what,
                    std::vector<uint8_t>& bytes);
    bool parse_riff_avi(uint64_t end);
    void find_movi(uint64_t start, uint64_t end);
    bool parse_hdrl(uint64_t start, uint64_t end);
    bool parse_strl(int number, uint64_t start, uint64_t end);
    void read_stream_name(const ChunkHeader& h, uint64_t end, Stream& s);
    void read_video_properties(const ChunkHeader& h, uint16_t& aspect_x, uint16_t& aspect_y,
                               FieldOrder& fields);
    void read_super_index(const ChunkHeader& h, uint64_t end, Stream& s);
    bool parse_video_format(Stream& s, std::vector<uint8_t> raw);
    bool parse_wave_format(Stream& s, std::vector<uint8_t> raw);
    void finish_streams();
    // Keeps only the first message, so a later, outer failure cannot overwrite the cause. It
    // always returns false so callers can write return fail(...).
    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    ByteSource& source_;
    AviFile& out_;
    // Filled by the header walk with the data lists, the 'idx1' position and the count of stream
    // lists, then handed to build_index.
    FileLayout layout_;
    // The first failure recorded by fail(); parse_first_part copies it into the caller's error.
    std::string error_;
    // Only the first 'hdrl' list is parsed; any later one is skipped.
    bool have_hdrl_ = false;
    bool have_avih_ = false;
    bool have_odml_ = false;
    // Main-header values kept for fill_file_info, which uses them only when there is no video
    // stream.
    uint32_t avih_width_ = 0, avih_height_ = 0, avih_total_frames_ = 0;
    // When 'dmlh' was found, its frame total replaces the one from 'avih' in the file summary.
    uint32_t dmlh_total_frames_ = 0;
    bool have_dmlh_ = false;
    // Offset of a 'RIFF' header met while walking the first part. When it is nonzero, the
    // continuation search starts there instead of after the stated RIFF size. It is never 0 when
    // set, since the walk starts at 12.
    uint64_t stale_riff_at_ = 0;
};

bool AviFile::Parser::read_header(uint64_t pos, uint64_t end, ChunkHeader& h) {
    uint8_t b[8];
    if (pos > end || end - pos < 8 || !source_.read_at(pos, b, 8)) return false;
    h.id = le::u32(b);
    h.size = le::u32(b + 4);
    h.data = pos + 8;
    // Computed in 64 bits, so a size of UINT32_MAX cannot wrap the offset.
    h.next = h.data + h.size + (h.size & 1);
    return true;
}

// The list type is read even when the list's size is 0: an interrupted capture leaves it so.
bool AviFile::Parser::read_list_type(const ChunkHeader& h, uint64_t end, FourCC& type) {
    uint8_t b[4];
    // h.data > end is tested first so the subtraction cannot wrap.
    if (h.data > end || end - h.data < 4 || !source_.read_at(h.data, b, 4)) return false;
    type = le::u32(b);
    return true;
}

// Reads a whole header chunk, refusing sizes beyond `max` or beyond the enclosing list.
bool AviFile::Parser::read_chunk(const ChunkHeader& h, uint64_t end, uint32_t max, const char* what,
                                 std::vector<uint8_t>& bytes) {
    // The cap is checked before the bounds so that an oversized claim gets its own message.
    if (h.size > max) {
        return fail(std::string("its ") + what + " claims " + std::to_string(h.size) +
                    " bytes, more than the " + std::to_string(max) + " allowed");
    }
    // h.data > end comes first so end - h.data does not wrap; a chunk that ends exactly at end
    // passes.
    if (h.data > end || h.size > end - h.data) {
        return fail(std::string("its ") + what +
                    " runs past the end of its list or of the file (the file may be "
                    "truncated or damaged)");
    }
    bytes.resize(h.size);
    if (!source_.read_at(h.data, bytes.data(), bytes.size())) {
        return fail(std::string("its ") + what + " cannot be read");
    }
    return true;
}

// The order is required. The walk fills layout_ and the streams; finish_streams runs before the
// index is built; count_chunks needs the chunk lists that build_index fills. On an index failure
// build_index writes the caller's error directly.
bool AviFile::Parser::parse(std::string& error) {
    uint32_t riff_size = 0;
    if (!parse_first_part(riff_size, error)) return false;
    // Starts at 1 for the first part; find_continuation_parts adds one per 'AVIX' part and stops
    // at kMaxRiffParts.
    out_.info_.riff_parts = 1;
    find_continuation_parts(riff_size);
    finish_streams();
    // The pointers stay valid because streams_ is not changed after this point.
    std::vector<Stream*> streams;
    for (auto& s : out_.streams_) streams.push_back(s.get());
    IndexSource used = IndexSource::scan;
    if (!build_index(source_, layout_, streams, used, error)) return false;
    out_.info_.index_source = used;
    // Counts come from the index; the header values stay as hints.
    for (auto& sp : out_.streams_) count_chunks(*sp);
    fill_file_info();
    return true;
}

// The RIFF 'AVI ' part with its header list, main header and data list.
bool AviFile::Parser::parse_first_part(uint32_t& riff_size, std::string& error) {
    const uint64_t file_size = layout_.file_size;
    uint8_t head[12];
    if (file_size < 12 || !source_.read_at(0, head, 12)) {
        error = "it is too short to be an AVI file (" + std::to_string(file_size) + " bytes)";
        return false;
    }
    if (le::u32(head) != kRiff) {
        error = "it is not an AVI file (it does not start with a RIFF header)";
        return false;
    }
    if (le::u32(head + 8) != kAvi) {
        error = "it is a RIFF " + fourcc_to_string(le::u32(head + 8)) + " file, not an AVI file";
        return false;
    }
    // A RIFF size of 0 or past the end (an interrupted capture) means "up to the end".
    riff_size = le::u32(head + 4);
    // The addition is done in 64 bits, so UINT32_MAX gives 4294967303 without wrapping. A size
    // below 4 cannot hold even the form type, so for example a size of 0 makes the part run to the
    // end of the file.
    uint64_t riff_end = 8ull + riff_size;
    if (riff_size < 4 || riff_end > file_size) riff_end = file_size;
    // parse_riff_avi reports through fail(), so its message is taken from error_.
    if (!parse_riff_avi(riff_end)) {
        error = error_;
        return false;
    }
    // The three required pieces are checked only after the whole walk, since they may sit anywhere
    // in the part, even inside 'hdrl'.
    if (!have_hdrl_) {
        error = "it has no 'hdrl' header list";
        return false;
    }
    if (!have_avih_) {
        error = "it has no 'avih' main header";
        return false;
    }
    if (layout_.movi.empty()) {
        error = "it has no 'movi' data list (the file may be truncated)";
        return false;
    }
    return true;
}

// OpenDML continuation parts. Anything that is not a RIFF 'AVIX' header ends the file.
void AviFile::Parser::find_continuation_parts(uint32_t riff_size) {
    // The search starts where the walk met a stray 'RIFF' header. Otherwise it starts just past
    // the first part, with its pad byte, when the stated size fits the file. Otherwise it starts
    // at file_size, so the loop never runs. For example, riff_size 1000 in a 5000-byte file gives
    // pos 1008.
    const uint64_t file_size = layout_.file_size;
    uint64_t pos = file_size;
    if (stale_riff_at_ != 0) {
        pos = stale_riff_at_;
    } else if (riff_size >= 4 && 8ull + riff_size <= file_size) {
        pos = 8ull + riff_size + (riff_size & 1);
    }
    // Each pass needs the twelve bytes of a RIFF header, and pos <= file_size keeps the
    // subtraction from wrapping.
    while (out_.info_.riff_parts < limits::kMaxRiffParts && pos <= file_size &&
           file_size - pos >= 12) {
        uint8_t b[12];
        if (!source_.read_at(pos, b, 12)) break;
        if (le::u32(b) != kRiff || le::u32(b + 8) != kAvix) break;
        const uint32_t size = le::u32(b + 4);
        uint64_t part_end = pos + 8 + size;
        // A part whose size is below 4 or runs past the file takes the rest of the file and ends
        // the search.
        const bool runs_to_end = size < 4 || part_end > file_size;
        if (runs_to_end) part_end = file_size;
        // Only the part's 'movi' list is taken; other chunks in continuation parts are not read.
        find_movi(pos + 12, part_end);
        ++out_.info_.riff_parts;
        if (runs_to_end) break;
        // The odd-size pad byte is skipped, as between ordinary chunks.
        pos = part_end + (size & 1);
    }
}

// A stream's byte count and length from its index; an empty video chunk repeats the picture
// before it (or has none), and audio chunks get their byte offsets in the stream.
void AviFile::Parser::count_chunks(Stream& s) {
    // The bytes of each chunk are added before any replacement, so a repeated picture adds zero
    // bytes. An empty video chunk becomes a copy of the last non-empty one with kChunkRepeat
    // added. Empty chunks before any picture keep their entry and get kChunkNoPicture.
    int64_t last_picture = -1;
    for (size_t i = 0; i < s.chunks.size(); ++i) {
        ChunkRef& c = s.chunks[i];
        s.total_bytes += c.size;
        if (s.info.kind != StreamKind::video) continue;
        if (c.size != 0) {
            last_picture = static_cast<int64_t>(i);
        } else if (last_picture >= 0) {
            c = s.chunks[static_cast<size_t>(last_picture)];
            c.flags |= kChunkRepeat;
        } else {
            c.flags |= kChunkNoPicture;
        }
    }
    if (s.info.kind == StreamKind::audio) {
        // byte_starts holds prefix sums. For example, chunk sizes 100, 0 and 50 give starts 0, 100
        // and 100, and 150 bytes in all.
        s.byte_starts.resize(s.chunks.size());
        uint64_t at = 0;
        for (size_t i = 0; i < s.chunks.size(); ++i) {
            s.byte_starts[i] = at;
            at += s.chunks[i].size;
        }
        s.total_bytes = at;
    }
    // Length is given in the stream's own units. Audio with a PCM block size counts blocks, so
    // 176400 bytes at block 4 give 44100. Other non-video streams with a sample size count
    // samples. Anything else counts one unit per chunk. The result is clamped to UINT32_MAX.
    uint64_t length = s.chunks.size();
    if (s.info.kind == StreamKind::audio && s.pcm_block_align != 0) {
        length = s.total_bytes / s.pcm_block_align;
    } else if (s.info.kind != StreamKind::video && s.info.sample_size != 0) {
        length = s.total_bytes / s.info.sample_size;
    }
    s.info.length = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
    s.info.chunk_count = static_cast<uint32_t>(s.chunks.size());
    s.info.data_bytes = s.total_bytes;
}

// The file's summary: from the video stream when there is one, else from the main header.
void AviFile::Parser::fill_file_info() {
    AviFileInfo& info = out_.info_;
    // An 'odml' list or any continuation part marks the file as OpenDML.
    info.open_dml = have_odml_ || info.riff_parts > 1;
    info.header_total_frames = have_dmlh_ ? dmlh_total_frames_ : avih_total_frames_;
    info.stream_count = static_cast<uint32_t>(out_.streams_.size());
    info.streams_in_file = layout_.streams_in_file;
    const int video = out_.find_stream(StreamKind::video);
    if (video >= 0) {
        const Stream& v = *out_.streams_[static_cast<size_t>(video)];
        info.width = static_cast<uint32_t>(v.video.header.width);
        // The absolute value is used because a negative BITMAPINFOHEADER height means top-down
        // rows.
        info.height = static_cast<uint32_t>(std::abs(v.video.header.height));
        info.rate = v.info.rate;
        info.scale = v.info.scale;
        info.length_frames = v.info.length;
    } else {
        info.width = avih_width_;
        info.height = avih_height_;
        // Without video, the frame period in microseconds becomes rate 1000000 over scale period,
        // so 40000 gives 25 frames per second. A zero period gives rate 0 and scale 1, so the
        // scale is never zero.
        info.rate = info.micro_sec_per_frame != 0 ? 1000000u : 0u;
        info.scale = info.micro_sec_per_frame != 0 ? info.micro_sec_per_frame : 1u;
        info.length_frames = info.header_total_frames;
    }
}

// Walks the first part's top-level chunks from offset 12, after 'RIFF', the size and 'AVI '. Only
// the first 'hdrl', 'movi' and 'idx1' are used. It fails only when parse_hdrl fails; a short read
// ends the walk with success, and parse_first_part checks what was found.
bool AviFile::Parser::parse_riff_avi(uint64_t end) {
    uint64_t pos = 12;
    ChunkHeader h;
    while (read_header(pos, end, h)) {
        if (h.id == kRiff) {  // a stale RIFF size: the 'AVIX' parts begin here
            stale_riff_at_ = pos;
            break;
        }
        // A list of size 0 (never closed by its writer) runs to the end of the part.
        const bool cut = h.size > end - h.data || (h.id == kList && h.size < 4);
        const uint64_t chunk_end = cut ? end : h.data + h.size;
        FourCC type = 0;
        if (h.id == kList && read_list_type(h, end, type)) {
            if (type == kHdrl && !have_hdrl_) {
                have_hdrl_ = true;
                if (!parse_hdrl(h.data + 4, chunk_end)) return false;
            } else if (type == kMovi && layout_.movi.empty()) {
                // The entry holds h.data + 4 (just past the list type), h.data and the clamped
                // end.
                layout_.movi.push_back({h.data + 4, h.data, chunk_end});
            }
        } else if (h.id == kIdx1 && !layout_.has_idx1) {
            layout_.has_idx1 = true;
            layout_.idx1_data = h.data;
            // The size is clamped to the part, so a truncated 'idx1' covers only the bytes
            // present.
            layout_.idx1_size = chunk_end - h.data;
        }
        if (cut) break;
        pos = h.next;
    }
    return true;
}

// Finds the first 'movi' list among a continuation part's top-level chunks. The scan stops at the
// first chunk whose size runs past end, since nothing after it can be located.
void AviFile::Parser::find_movi(uint64_t start, uint64_t end) {
    ChunkHeader h;
    for (uint64_t pos = start; read_header(pos, end, h); pos = h.next) {
        FourCC type = 0;
        if (h.id == kList && read_list_type(h, end, type) && type == kMovi) {
            const uint64_t chunk_end = h.size > end - h.data ? end : h.data + h.size;
            layout_.movi.push_back({h.data + 4, h.data, chunk_end});
            return;
        }
        if (h.size > end - h.data) return;
    }
}

// Besides 'avih' and 'strl', this walk also takes 'movi', 'idx1' and 'odml' met inside the header
// list, which happens when the list's size covers them. Only a bad 'avih' or 'strl' makes it fail.
bool AviFile::Parser::parse_hdrl(uint64_t start, uint64_t end) {
    ChunkHeader h;
    for (uint64_t pos = start; read_header(pos, end, h); pos = h.next) {
        // type is filled only by the read_list_type call in the 'strl' test. The later 'movi' and
        // 'odml' tests reuse it, so that call must stay ahead of them.
        FourCC type = 0;
        if (h.id == kAvih && !have_avih_) {
            std::vector<uint8_t> b;
            if (!read_chunk(h, end, limits::kMaxHeaderChunk, "main header ('avih')", b)) {
                return false;
            }
            // Forty bytes cover the last field read, the height at offset 36.
            if (b.size() < 40) return fail("its main header ('avih') is too short");
            have_avih_ = true;
            AviFileInfo& info = out_.info_;
            info.micro_sec_per_frame = le::u32(b.data());
            info.max_bytes_per_sec = le::u32(b.data() + 4);
            info.flags = le::u32(b.data() + 12);
            avih_total_frames_ = le::u32(b.data() + 16);
            avih_width_ = le::u32(b.data() + 32);
            avih_height_ = le::u32(b.data() + 36);
        } else if (h.id == kList && read_list_type(h, end, type) && type == kStrl) {
            // Every 'strl' gets a number in file order and raises streams_in_file, which
            // saturates. Only the first kMaxStreams lists are parsed; the rest are counted but
            // dropped.
            const int number = static_cast<int>(layout_.streams_in_file);
            if (layout_.streams_in_file < UINT32_MAX) ++layout_.streams_in_file;
            if (number < kMaxStreams) {
                const uint64_t list_end = h.size > end - h.data ? end : h.data + h.size;
                if (!parse_strl(number, h.data + 4, list_end)) return false;
            }
        } else if (h.id == kList && type == kMovi && layout_.movi.empty()) {
            // A header list whose size field runs over the data: take the data list it holds.
            const uint64_t list_end = h.size > end - h.data ? end : h.data + h.size;
            layout_.movi.push_back({h.data + 4, h.data, list_end});
        } else if (h.id == kIdx1 && !layout_.has_idx1) {
            layout_.has_idx1 = true;
            layout_.idx1_data = h.data;
            layout_.idx1_size = (h.size > end - h.data ? end : h.data + h.size) - h.data;
        } else if (h.id == kList && type == kOdml) {
            have_odml_ = true;
            const uint64_t list_end = h.size > end - h.data ? end : h.data + h.size;
            ChunkHeader d;
            // The first 'dmlh' with at least four bytes supplies the total frame count. The scan
            // stops at a chunk that overruns the list.
            for (uint64_t p = h.data + 4; read_header(p, list_end, d); p = d.next) {
                uint8_t b[4];
                if (d.id == kDmlh && d.size >= 4 && list_end - d.data >= 4 &&
                    source_.read_at(d.data, b, 4)) {
                    have_dmlh_ = true;
                    dmlh_total_frames_ = le::u32(b);
                    break;
                }
                if (d.size > list_end - d.data) break;
            }
        }
        // A chunk that overruns the list hides whatever follows it, so the walk ends there.
        if (h.size > end - h.data) break;
    }
    return true;
}

namespace {

// AVISTREAMHEADER: the stream's type, handler, rates and lengths (at least 48 bytes; the
// frame rectangle when the header has it).
AviStreamInfo stream_info_from_strh(const std::vector<uint8_t>& b) {
    // The caller guarantees at least 48 bytes, which covers every field up to the sample size at
    // offset 44.
    AviStreamInfo i;
    i.type = le::u32(b.data());
    i.kind = i.type == kVids   ? StreamKind::video
             : i.type == kAuds ? StreamKind::audio
                               : StreamKind::other;
    i.handler = le::u32(b.data() + 4);
    i.flags = le::u32(b.data() + 8);
    i.priority = le::u16(b.data() + 12);
    i.language = le::u16(b.data() + 14);
    i.initial_frames = le::u32(b.data() + 16);
    i.scale = le::u32(b.data() + 20);
    i.rate = le::u32(b.data() + 24);
    i.start = le::u32(b.data() + 28);
    i.header_length = le::u32(b.data() + 32);
    i.suggested_buffer_size = le::u32(b.data() + 36);
    i.quality = le::u32(b.data() + 40);
    i.sample_size = le::u32(b.data() + 44);
    // Without the 56-byte form, the frame rectangle keeps its default; parse_video_format later
    // corrects it to the picture size.
    if (b.size() >= 56) {
        i.frame = {le::i16(b.data() + 48), le::i16(b.data() + 50), le::i16(b.data() + 52),
                   le::i16(b.data() + 54)};
    }
    return i;
}

}  // namespace

// Reads at most 256 bytes and cuts at the first NUL, so "Main" followed by zero bytes becomes
// "Main". On a failed read the name stays empty, so parse_strl lets a later 'strn' try again.
void AviFile::Parser::read_stream_name(const ChunkHeader& h, uint64_t end, Stream& s) {
    const uint32_t take = std::min<uint32_t>(h.size, 256);
    if (h.data > end || take > end - h.data) return;
    std::string name(take, '\0');
    if (source_.read_at(h.data, name.data(), take)) {
        name.resize(std::strlen(name.c_str()));
        s.info.name = name;
    }
}

// The caller has checked that the chunk holds at least 24 bytes inside its list, so the aspect
// read at offset 20 stays within it. Both reads are silent on failure and leave the defaults.
void AviFile::Parser::read_video_properties(const ChunkHeader& h, uint16_t& aspect_x,
                                            uint16_t& aspect_y, FieldOrder& fields) {
    // VideoPropHeader: dwFrameAspectRatio at +20, x in the high word, y in the low.
    uint8_t aspect[4];
    if (source_.read_at(h.data + 20, aspect, 4)) {
        aspect_x = le::u16(aspect + 2);
        aspect_y = le::u16(aspect);
    }
    // Up to 128 bytes of the chunk are passed to field_order_from_vprp.
    std::vector<uint8_t> props(std::min<uint64_t>(h.size, 128));
    if (source_.read_at(h.data, props.data(), props.size())) fields = field_order_from_vprp(props);
}

// A super index is kept only when it has at least 24 bytes, fits kMaxIndexChunk and lies inside
// the list. A failed read clears it, so an empty indx always means no usable super index.
void AviFile::Parser::read_super_index(const ChunkHeader& h, uint64_t end, Stream& s) {
    // A damaged super index is not fatal: the other indexes or a walk take over.
    if (h.size < 24 || h.size > limits::kMaxIndexChunk || h.data > end || h.size > end - h.data)
        return;
    s.indx.resize(h.size);
    if (!source_.read_at(h.data, s.indx.data(), h.size)) s.indx.clear();
}

// 'strf' is kept as raw bytes until the walk ends, because how it is parsed depends on the kind
// from 'strh', which may come later in the list. Only the first 'strh', 'strf' and 'indx' and the
// first name read are used.
bool AviFile::Parser::parse_strl(int number, uint64_t start, uint64_t end) {
    auto stream = std::make_unique<Stream>();
    Stream& s = *stream;
    s.number = number;
    const std::string label = stream_label(number);
    bool have_strh = false;
    bool have_strf = false;
    uint16_t stated_aspect_x = 0, stated_aspect_y = 0;  // from 'vprp'
    FieldOrder stated_fields = FieldOrder::unknown;     // from 'vprp'
    std::vector<uint8_t> strf;
    ChunkHeader h;
    for (uint64_t pos = start; read_header(pos, end, h); pos = h.next) {
        if (h.id == kStrh && !have_strh) {
            std::vector<uint8_t> b;
            if (!read_chunk(h, end, limits::kMaxHeaderChunk, (label + " header ('strh')").c_str(),
                            b)) {
                return false;
            }
            if (b.size() < 48) return fail("its " + label + " header ('strh') is too short");
            have_strh = true;
            s.info = stream_info_from_strh(b);
        } else if (h.id == kStrf && !have_strf) {
            if (!read_chunk(h, end, limits::kMaxHeaderChunk, (label + " format ('strf')").c_str(),
                            strf)) {
                return false;
            }
            have_strf = true;
        } else if (h.id == kStrn && s.info.name.empty()) {
            read_stream_name(h, end, s);
        } else if (h.id == kVprp && h.size >= 24 && h.data <= end && h.size <= end - h.data) {
            read_video_properties(h, stated_aspect_x, stated_aspect_y, stated_fields);
        } else if (h.id == kIndx && s.indx.empty()) {
            read_super_index(h, end, s);
        }
        if (h.size > end - h.data) break;
    }
    if (!have_strh) return fail(label + " has no stream header ('strh')");
    // Video and audio need a format; other kinds are accepted without one.
    if (s.info.kind == StreamKind::video) {
        if (!have_strf) return fail(label + " (video) has no picture format ('strf')");
        if (!parse_video_format(s, std::move(strf))) return false;
        // The 'vprp' aspect replaces the one from the format only when both parts are nonzero.
        if (stated_aspect_x > 0 && stated_aspect_y > 0) {
            s.video.display_aspect_x = stated_aspect_x;
            s.video.display_aspect_y = stated_aspect_y;
        }
        s.video.stated_field_order = stated_fields;
    } else if (s.info.kind == StreamKind::audio) {
        if (!have_strf) return fail(label + " (audio) has no wave format ('strf')");
        if (!parse_wave_format(s, std::move(strf))) return false;
    }
    // A stream is appended only when it parsed fully; any failure drops it and fails the whole
    // open.
    out_.streams_.push_back(std::move(stream));
    return true;
}

bool AviFile::Parser::parse_video_format(Stream& s, std::vector<uint8_t> raw) {
    const std::string label = stream_label(s.number);
    if (raw.size() < 40) {
        return fail("the picture format of " + label + " is " + std::to_string(raw.size()) +
                    " bytes, too short for a BITMAPINFOHEADER");
    }
    BitmapInfoHeader& h = s.video.header;
    const uint8_t* b = raw.data();
    h.size = le::u32(b);
    h.width = le::i32(b + 4);
    h.height = le::i32(b + 8);
    h.planes = le::u16(b + 12);
    h.bit_count = le::u16(b + 14);
    h.compression = le::u32(b + 16);
    h.size_image = le::u32(b + 20);
    h.x_pels_per_meter = le::i32(b + 24);
    h.y_pels_per_meter = le::i32(b + 28);
    h.clr_used = le::u32(b + 32);
    h.clr_important = le::u32(b + 36);
    // The stated header size must lie between 40 and the format's length, since the palette and
    // masks are located from it.
    if (h.size < 40 || h.size > raw.size()) {
        return fail("the picture format of " + label + " states a header of " +
                    std::to_string(h.size) + " bytes in a format of " + std::to_string(raw.size()) +
                    " bytes");
    }
    // Width must be positive, and height is nonzero within the same limit either way, because a
    // negative height is a top-down picture.
    if (h.width < 1 || h.width > limits::kMaxPictureDimension || h.height == 0 ||
        h.height < -limits::kMaxPictureDimension || h.height > limits::kMaxPictureDimension) {
        return fail("the picture size of " + label + " (" + std::to_string(h.width) + "x" +
                    std::to_string(h.height) + ") is out of range");
    }
    if (h.compression == kBiBitfields) {
        // Headers of at least 52 bytes hold the masks at offset 40; shorter ones have them right
        // after the header. For example, a 40-byte header reads masks from 40 to 51.
        const size_t at = h.size >= 52 ? 40 : h.size;
        if (raw.size() >= at + 12) {
            for (int i = 0; i < 3; ++i)
                s.video.masks[static_cast<size_t>(i)] = le::u32(b + at + 4 * i);
        }
    }
    if (h.bit_count >= 1 && h.bit_count <= 8 && h.compression <= 2 /* RGB, RLE8, RLE4 */) {
        // For example, 8 bits give 256 entries. When clr_used is 16, only 16 are wanted, and
        // stored is further limited by the bytes after the header divided by 4. The palette always
        // has all 256 entries.
        const uint32_t full = 1u << h.bit_count;
        const uint32_t wanted = h.clr_used != 0 && h.clr_used < full ? h.clr_used : full;
        const auto stored =
            static_cast<uint32_t>(std::min<size_t>(wanted, (raw.size() - h.size) / 4));
        s.video.palette.assign(full, RgbQuad{});  // entries the file does not hold stay black
        for (uint32_t i = 0; i < stored; ++i) {
            const uint8_t* q = b + h.size + 4 * i;
            s.video.palette[i] = {q[0], q[1], q[2], 0};
        }
    }
    if (raw.size() > 40) {
        // The bytes past the first 40 are kept, capped at kMaxFormatExtraBytes.
        const size_t kept = std::min(raw.size() - 40, kMaxFormatExtraBytes);
        s.video.extra.assign(raw.begin() + 40,
                             raw.begin() + 40 + static_cast<std::ptrdiff_t>(kept));
    }
    // b points into raw and is not used after this move.
    s.video.raw = std::move(raw);
    plan_decode(s.video, s.plan, s.decoder, s.decode_refusal);

    // Time base: without one in the stream header, take the main header's frame period.
    AviStreamInfo& i = s.info;
    // Same fallback as the file summary. For example, a period of 40000 gives rate 1000000 and
    // scale 40000, which is 25 frames per second.
    if (i.rate == 0 || i.scale == 0) {
        const uint32_t period = out_.info_.micro_sec_per_frame;
        i.rate = period != 0 ? 1000000u : 0u;
        i.scale = period != 0 ? period : 1u;
    }
    const int32_t w = h.width, ht = std::abs(h.height);
    // The header's rectangle is kept only when its size equals the picture's; otherwise it becomes
    // 0, 0, width, |height|.
    if (i.frame.right - i.frame.left != w || i.frame.bottom - i.frame.top != ht) {
        i.frame = {0, 0, static_cast<int16_t>(w), static_cast<int16_t>(ht)};
    }
    return true;
}

bool AviFile::Parser::parse_wave_format(Stream& s, std::vector<uint8_t> raw) {
    if (raw.size() < 14) {
        return fail("the wave format of " + stream_label(s.number) + " is " +
                    std::to_string(raw.size()) + " bytes, too short for a WAVEFORMAT");
    }
    WaveFormat& w = s.wave;
    const uint8_t* b = raw.data();
    w.format_tag = le::u16(b);
    w.channels = le::u16(b + 2);
    w.samples_per_sec = le::u32(b + 4);
    w.avg_bytes_per_sec = le::u32(b + 8);
    w.block_align = le::u16(b + 12);
    // The sample width and extra size are read only when the format is long enough to hold them;
    // otherwise they are 0.
    w.bits_per_sample = raw.size() >= 16 ? le::u16(b + 14) : 0;
    w.extra_size = raw.size() >= 18 ? le::u16(b + 16) : 0;
    w.raw = std::move(raw);
    // PCM is timed by bytes: the block size follows from channels and sample width, whatever
    // the stored nBlockAlign says.
    if (w.is_pcm() && w.channels != 0 && w.bits_per_sample != 0 && w.bits_per_sample % 8 == 0) {
        // For example, 2 channels at 16 bits give 4 bytes per block, and 24-bit stereo gives 6. A
        // width that is not a multiple of 8, or a block above kMaxPcmBlockAlign, leaves
        // pcm_block_align at 0, and length then falls back to sample_size or chunk counts.
        const uint32_t block = static_cast<uint32_t>(w.channels) * (w.bits_per_sample / 8u);
        if (block <= limits::kMaxPcmBlockAlign) s.pcm_block_align = block;
    }
    AviStreamInfo& i = s.info;
    // With a PCM block size but no time base, one unit is one sample frame at the stated sample
    // rate.
    if ((i.rate == 0 || i.scale == 0) && s.pcm_block_align != 0) {
        i.rate = w.samples_per_sec;
        i.scale = 1;
    }
    return true;
}

void AviFile::Parser::finish_streams() {
    for (auto& s : out_.streams_) {
        // Applies to every stream, including other kinds that never got a fallback time base.
        if (s->info.scale == 0) s->info.scale = 1;  // callers divide by it
    }
}

// ---- AviFile ----

AviFile::AviFile() = default;
AviFile::~AviFile() = default;

// A source that cannot be opened gives cannot_open, with the path put in front of the reason.
AviFile::OpenResult AviFile::open(const std::string& path) {
    std::string why;
    auto source = FileByteSource::open(path, why);
    if (!source) {
        OpenResult result;
        result.error_kind = OpenError::cannot_open;
        result.error = path + ": cannot open: " + why;
        return result;
    }
    return open_source(std::move(source), path);
}

// The bytes are moved into the memory source, which the AviFile then owns.
AviFile::OpenResult AviFile::open_memory(std::vector<uint8_t> bytes, const std::string& name) {
    return open_source(std::make_unique<MemoryByteSource>(std::move(bytes)), name);
}

// The source is moved into the file before parsing, so the parser reads from the file's own
// source. Any parse failure becomes not_avi with the name in front, and the partly filled file is
// discarded.
AviFile::OpenResult AviFile::open_source(std::unique_ptr<ByteSource> source,
                                         const std::string& name) {
    OpenResult result;
    std::unique_ptr<AviFile> file(new AviFile);
    file->path_ = name;
    file->source_ = std::move(source);
    Parser parser(*file->source_, *file);
    std::string why;
    if (!parser.parse(why)) {
        result.error_kind = OpenError::not_avi;
        result.error = name + ": " + why;
        return result;
    }
    result.file = std::move(file);
    return result;
}

const AviStreamInfo& AviFile::stream_info(int stream) const {
    // An out-of-range number gets a shared default whose reference stays valid.
    static const AviStreamInfo kNone{};
    if (stream < 0 || stream >= stream_count()) return kNone;
    return streams_[static_cast<size_t>(stream)]->info;
}

// nth counts matching streams from 0 and is decremented only on a kind match, so nth 1 gives the
// second stream of that kind. The result is -1 when there are fewer.
int AviFile::find_stream(StreamKind kind, int nth) const {
    for (int i = 0; i < stream_count(); ++i) {
        if (streams_[static_cast<size_t>(i)]->info.kind == kind && nth-- == 0) return i;
    }
    return -1;
}

bool AviFile::stream_is(int stream, StreamKind kind) const {
    return stream >= 0 && stream < stream_count() &&
           streams_[static_cast<size_t>(stream)]->info.kind == kind;
}

// Null unless the number is in range and names a video stream.
const VideoFormat* AviFile::video_format(int stream) const {
    return stream_is(stream, StreamKind::video) ? &streams_[static_cast<size_t>(stream)]->video
                                                : nullptr;
}

// Null unless the number is in range and names an audio stream.
const WaveFormat* AviFile::wave_format(int stream) const {
    return stream_is(stream, StreamKind::audio) ? &streams_[static_cast<size_t>(stream)]->wave
                                                : nullptr;
}

// 0 when the stream is not audio or no PCM block size was derived.
uint32_t AviFile::audio_block_align(int stream) const {
    return stream_is(stream, StreamKind::audio)
               ? streams_[static_cast<size_t>(stream)]->pcm_block_align
               : 0;
}

}  // namespace zentrova::avi
