/*
 * Turns a YUV4MPEG2 picture stream (a file or standard input) plus an optional RIFF WAVE file into
 * an AVI spool file. `spool_piped_input` reads and checks the stream header, loads the whole WAVE,
 * then has `AviSpool::begin` write every header with zero sizes and counts. Each FRAME is
 * converted by `avi_frame` and written as one video chunk, and `AudioInterleave` follows it with
 * the sound up to that picture's end time. `AviSpool::finish` writes the index and patches the
 * saved size and count fields, so `begin` must come first, `chunk` calls in between, and `finish`
 * last.
 */
#include "app/piped_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <vector>

namespace zentrova {

namespace {

// ---- YUV4MPEG2 ----

enum class Sampling { s420, s422, s444, mono };

// The defaults (progressive, 4:2:0, studio range) stand whenever the header omits the I, C or X
// fields.
struct Y4mHeader {
    uint32_t width = 0, height = 0;
    uint32_t rate_num = 0, rate_den = 0;
    uint32_t aspect_num = 0, aspect_den = 0;  // pixel aspect; 0:0 unknown
    char interlace = 'p';                     // p, t, b or m
    Sampling sampling = Sampling::s420;
    std::string sampling_name = "420jpeg";
    bool full_range = false;  // XCOLORRANGE=FULL: samples 0..255 instead of studio range
};

// "30000:1001" gives 30000 and 1001. Without a colon, with text that is not a number, or with a
// value above 32 bits, the result is false and `num` and `den` are left unchanged.
bool parse_ratio(const std::string& text, uint32_t& num, uint32_t& den) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    try {
        const unsigned long n = std::stoul(text.substr(0, colon));
        const unsigned long d = std::stoul(text.substr(colon + 1));
        if (n > UINT32_MAX || d > UINT32_MAX) return false;
        num = static_cast<uint32_t>(n);
        den = static_cast<uint32_t>(d);
        return true;
    } catch (...) {
        return false;
    }
}

// The header line without its "YUV4MPEG2" tag; false with `error`.
bool parse_y4m_header(const std::string& line, Y4mHeader& h, std::string& error) {
    std::istringstream fields(line);
    std::string f;
    // Each token is one tag letter followed by its value; unknown tags are skipped, and the first
    // bad field ends the parse.
    while (fields >> f) {
        const char tag = f[0];
        const std::string v = f.substr(1);
        try {
            switch (tag) {
                case 'W':
                    h.width = static_cast<uint32_t>(std::stoul(v));
                    break;
                case 'H':
                    h.height = static_cast<uint32_t>(std::stoul(v));
                    break;
                case 'F':
                    if (!parse_ratio(v, h.rate_num, h.rate_den))
                        error = "bad frame rate 'F" + v + "'";
                    break;
                case 'A':
                    if (!parse_ratio(v, h.aspect_num, h.aspect_den))
                        error = "bad aspect 'A" + v + "'";
                    break;
                case 'I':
                    h.interlace = v.empty() ? 'p' : v[0];
                    break;
                case 'C':
                    h.sampling_name = v;
                    if (v == "420" || v == "420jpeg" || v == "420mpeg2" || v == "420paldv")
                        h.sampling = Sampling::s420;
                    else if (v == "422")
                        h.sampling = Sampling::s422;
                    else if (v == "444")
                        h.sampling = Sampling::s444;
                    else if (v == "mono")
                        h.sampling = Sampling::mono;
                    else
                        error = "samples 'C" + v +
                                "' are not taken (8-bit 4:2:0, 4:2:2, 4:4:4 or mono)";
                    break;
                case 'X':
                    if (v == "COLORRANGE=FULL") h.full_range = true;
                    break;
                default:  // anything newer
                    break;
            }
        } catch (...) {
            error = "bad field '" + f + "'";
        }
        if (!error.empty()) return false;
    }
    // These checks also reject a header that never gave W, H or F, since those fields stay 0.
    if (h.width == 0 || h.height == 0 || h.width > 8192 || h.height > 8192) {
        error = "the picture size is missing or out of range";
        return false;
    }
    if (h.rate_num == 0 || h.rate_den == 0) {
        error = "the frame rate is missing";
        return false;
    }
    return true;
}

// The newline is not stored. The result is false at end of input or once the line would pass
// `limit`, so a last line with no newline is reported as not read.
bool read_line(std::istream& in, std::string& line, size_t limit = 4096) {
    line.clear();
    char c;
    while (in.get(c)) {
        if (c == '\n') return true;
        if (line.size() >= limit) return false;
        line += c;
    }
    return false;
}

// Odd sizes round the chroma planes up: 721x481 4:2:0 has a 346801-byte luma plane and two chroma
// planes of 361*241 = 87001 bytes each.
size_t plane_bytes(const Y4mHeader& h, int plane) {
    const size_t w = h.width, hh = h.height;
    if (plane == 0) return w * hh;
    switch (h.sampling) {
        case Sampling::s420:
            return ((w + 1) / 2) * ((hh + 1) / 2);
        case Sampling::s422:
            return ((w + 1) / 2) * hh;
        case Sampling::s444:
            return w * hh;
        case Sampling::mono:
            return 0;
    }
    return 0;
}

// The AVI frame of one Y4M picture: I420 as it comes, 4:2:2 packed as YUY2, 4:4:4 with pairs
// of chroma samples averaged into YUY2, luma only as Y800.
std::vector<uint8_t> avi_frame(const Y4mHeader& h, std::vector<uint8_t>& picture) {
    // The conversion works in place on `picture`, and every byte past the luma plane is treated as
    // chroma.
    if (h.full_range) {
        // The AVI frames are studio range, as YUV frames are read.
        const size_t luma = plane_bytes(h, 0);
        for (size_t i = 0; i < picture.size(); ++i) {
            const int v = picture[i];
            // Luma 0..255 maps to 16..235 and chroma to 16..240 with the midpoint kept at 128; the
            // added 127, signed like the offset, rounds away from zero. For example, chroma 255
            // gives 128 + 28575/255 = 240 and chroma 0 gives 128 - 28799/255 = 16.
            picture[i] = static_cast<uint8_t>(
                i < luma ? 16 + (v * 219 + 127) / 255
                         : 128 + ((v - 128) * 224 + (v >= 128 ? 127 : -127)) / 255);
        }
    }
    // 4:2:0 and luma-only pictures are returned as a copy of the planes, unchanged.
    if (h.sampling == Sampling::s420 || h.sampling == Sampling::mono) return picture;
    // `cw` is the chroma row width: half the width rounded up for 4:2:2, the full width for 4:4:4.
    const uint32_t w = h.width, cw = h.sampling == Sampling::s422 ? (w + 1) / 2 : w;
    const uint8_t* y = picture.data();
    const uint8_t* cb = y + plane_bytes(h, 0);
    const uint8_t* cr = cb + plane_bytes(h, 1);
    // For an odd width the last pair repeats the last luma sample: width 5 makes 3 pairs, and the
    // third uses sample 4 twice.
    const uint32_t pairs = (w + 1) / 2;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(pairs) * 4 * h.height);
    for (uint32_t row = 0; row < h.height; ++row) {
        const uint8_t* yr = y + static_cast<size_t>(row) * w;
        const uint8_t* br = cb + static_cast<size_t>(row) * cw;
        const uint8_t* rr = cr + static_cast<size_t>(row) * cw;
        for (uint32_t k = 0; k < pairs; ++k) {
            const uint32_t x = 2 * k;
            const uint8_t y0 = yr[x], y1 = x + 1 < w ? yr[x + 1] : yr[x];
            uint8_t u, v;
            if (h.sampling == Sampling::s422) {
                u = br[k];
                v = rr[k];
            } else {
                const uint32_t x1 = x + 1 < w ? x + 1 : x;
                // Two neighbouring chroma samples are averaged with halves rounded up, so 100 and
                // 101 give 101; at an odd right edge the last sample pairs with itself.
                u = static_cast<uint8_t>((br[x] + br[x1] + 1) / 2);
                v = static_cast<uint8_t>((rr[x] + rr[x1] + 1) / 2);
            }
            // The packed order is Y0 U Y1 V.
            out.insert(out.end(), {y0, u, y1, v});
        }
    }
    return out;
}

// ---- RIFF WAVE ----

struct Wave {
    std::vector<uint8_t> format;  // the 'fmt ' chunk as stored
    uint16_t block_align = 0;
    uint32_t bytes_per_second = 0;
    std::vector<uint8_t> data;
};

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The whole file is read into memory. Chunks are walked from offset 12 until the data chunk, so a
// 'fmt ' chunk that comes after the data is never seen, and a later 'fmt ' replaces an earlier
// one.
bool read_wave(const std::string& path, Wave& w, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + ": not a RIFF WAVE file";
        return false;
    }
    size_t at = 12;
    bool have_data = false;
    while (at + 8 <= bytes.size() && !have_data) {
        const uint8_t* h = bytes.data() + at;
        // The size is held in 64 bits so that `at + size` and the pad below cannot wrap.
        uint64_t size = le32(h + 4);
        at += 8;
        if (std::memcmp(h, "data", 4) == 0) {
            // A streamed WAVE leaves the size open (0 or all ones): the data run to the end.
            if (size == 0 || size == 0xFFFFFFFFu || size > bytes.size() - at)
                size = bytes.size() - at;
            w.data.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                          bytes.begin() + static_cast<ptrdiff_t>(at + size));
            have_data = true;
        } else if (std::memcmp(h, "fmt ", 4) == 0 && size >= 16 && size <= bytes.size() - at &&
                   size <= 4096) {
            w.format.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                            bytes.begin() + static_cast<ptrdiff_t>(at + size));
        }
        // Chunks are padded to an even length.
        at += static_cast<size_t>(size + (size & 1));
    }
    if (w.format.empty() || !have_data) {
        error =
            path + ": the WAVE file has no " + (w.format.empty() ? "format" : "data") + " chunk";
        return false;
    }
    // The byte rate and block alignment sit at offsets 8 and 12 of the format block,
    // little-endian. Both must be nonzero because the audio interleaving divides by them.
    w.bytes_per_second = le32(w.format.data() + 8);
    w.block_align = static_cast<uint16_t>(w.format[12] | w.format[13] << 8);
    if (w.block_align == 0 || w.bytes_per_second == 0) {
        error = path + ": the WAVE format has no block size or byte rate";
        return false;
    }
    return true;
}

// ---- the AVI file ----

class AviSpool {
  public:
    explicit AviSpool(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
    bool ok() const { return static_cast<bool>(out_); }

    // The RIFF and LIST sizes, the frame totals and the audio length are written as 0 here, and
    // their offsets are kept for `finish` to patch once the counts are known.
    void begin(const Y4mHeader& h, uint32_t compression, uint16_t bits, const Wave* wave) {
        has_audio_ = wave != nullptr;
        put_fourcc("RIFF");
        riff_size_ = put32(0);
        put_fourcc("AVI ");
        const uint64_t hdrl = begin_list("hdrl");
        put_fourcc("avih");
        put32(56);
        // The value is microseconds per frame: 25:1 gives 40000, and 30000:1001 gives 33366
        // (truncated).
        put32(static_cast<uint32_t>(1000000ull * h.rate_den / h.rate_num));
        put32(0);
        put32(0);
        put32(0x10);  // has an index
        total_frames_ = put32(0);
        put32(0);
        // The stream count is 2 with sound and 1 without.
        put32(has_audio_ ? 2 : 1);
        put32(0);
        put32(h.width);
        put32(h.height);
        for (int i = 0; i < 4; ++i) put32(0);

        const uint64_t video = begin_list("strl");
        put_fourcc("strh");
        put32(56);
        put_fourcc("vids");
        put32(compression);
        for (int i = 0; i < 3; ++i) put32(0);
        // The scale is the rate's denominator and the rate its numerator, so rate divided by scale
        // is frames per second.
        put32(h.rate_den);
        put32(h.rate_num);
        put32(0);
        video_length_ = put32(0);
        for (int i = 0; i < 3; ++i) put32(0);
        put16(0), put16(0), put16(static_cast<uint16_t>(h.width)),
            put16(static_cast<uint16_t>(h.height));
        put_fourcc("strf");
        // This is a 40-byte bitmap header whose bit count and compression match the stored format.
        put32(40);
        put32(40);
        put32(h.width);
        put32(h.height);
        put16(1);
        put16(bits);
        put32(compression);
        put32(0);
        for (int i = 0; i < 4; ++i) put32(0);
        // The display aspect from the pixel aspect, reduced; 0:0 when the stream does not say.
        uint64_t x = 0, y = 0;
        // 720x480 with pixel aspect 32:27 gives 23040:12960, which the gcd of 1440 reduces to
        // 16:9. A result that does not fit in 16 bits is dropped to 0:0.
        if (h.aspect_num != 0 && h.aspect_den != 0) {
            x = static_cast<uint64_t>(h.width) * h.aspect_num;
            y = static_cast<uint64_t>(h.height) * h.aspect_den;
            const uint64_t g = std::gcd(x, y);
            x /= g, y /= g;
            if (x > 0xFFFF || y > 0xFFFF) x = y = 0;
        }
        const bool fields = h.interlace == 't' || h.interlace == 'b';
        if (x != 0 || fields) {
            // Interlaced frames list their two fields in the order they were taken, each
            // with the frame line it starts on (0 for the top field, 1 for the bottom one).
            put_fourcc("vprp");
            // The size is nine header words plus eight words per field: 36 + 32 = 68 bytes for one
            // field, and 100 bytes for two.
            put32(fields ? 100 : 68);
            for (int i = 0; i < 5; ++i) put32(0);
            // The display aspect is packed as x in the high 16 bits and y in the low 16 bits.
            put32(static_cast<uint32_t>(x << 16 | y));
            put32(h.width);
            put32(h.height);
            put32(fields ? 2 : 1);
            const uint32_t first_line = h.interlace == 'b' ? 1 : 0;
            for (uint32_t f = 0; f < (fields ? 2u : 1u); ++f) {
                put32(fields ? h.height / 2 : h.height);
                put32(h.width);
                put32(fields ? h.height / 2 : h.height);
                put32(h.width);
                put32(0);
                put32(0);
                put32(0);
                put32(fields ? first_line ^ f : 0);
            }
        }
        end_list(video);
        // The audio header uses the block size as scale and the byte rate as rate, so its length
        // counts blocks; the sample size is one block, and the 'fmt ' chunk is copied as the
        // stream format, padded to even.
        if (has_audio_) {
            const uint64_t audio = begin_list("strl");
            put_fourcc("strh");
            put32(56);
            put_fourcc("auds");
            put32(0);
            for (int i = 0; i < 3; ++i) put32(0);
            put32(wave->block_align);
            put32(wave->bytes_per_second);
            put32(0);
            audio_length_ = put32(0);
            put32(0);
            put32(0xFFFFFFFFu);
            put32(wave->block_align);
            for (int i = 0; i < 4; ++i) put16(0);
            put_fourcc("strf");
            put32(static_cast<uint32_t>(wave->format.size()));
            out_.write(reinterpret_cast<const char*>(wave->format.data()),
                       static_cast<std::streamsize>(wave->format.size()));
            if (wave->format.size() & 1) out_.put(0);
            end_list(audio);
        }
        end_list(hdrl);
        // `movi_` is kept because each index offset is measured from the 'movi' type field, eight
        // bytes past the list start.
        movi_ = begin_list("movi");
    }

    // Each chunk is padded to an even length and recorded for the index with its size unpadded.
    // The offset is cut to 32 bits, which only the 4 GiB check in `finish` covers.
    void chunk(const char* id, const uint8_t* data, size_t size) {
        const uint64_t at = position();
        put_fourcc(id);
        put32(static_cast<uint32_t>(size));
        out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (size & 1) out_.put(0);
        index_.push_back(
            {id, static_cast<uint32_t>(at - (movi_ + 8)), static_cast<uint32_t>(size)});
    }

    void finish(uint32_t frames, uint64_t audio_blocks) {
        end_list(movi_);
        // Past 4 GiB the 32-bit index cannot point: the reader walks 'movi' instead.
        if (position() < (1ull << 32) - 16 * index_.size() - 64) {
            put_fourcc("idx1");
            put32(static_cast<uint32_t>(16 * index_.size()));
            for (const auto& e : index_) {
                put_fourcc(e.id);
                put32(0x10);
                put32(e.offset);
                put32(e.size);
            }
        }
        const uint64_t end = position();
        // The RIFF size excludes its own 8-byte header and is written as 0 when it would not fit
        // in 32 bits.
        patch(riff_size_, end - 8 < (1ull << 32) ? static_cast<uint32_t>(end - 8) : 0);
        patch(total_frames_, frames);
        patch(video_length_, frames);
        if (has_audio_)
            patch(audio_length_,
                  static_cast<uint32_t>(std::min<uint64_t>(audio_blocks, UINT32_MAX)));
        out_.flush();
    }

  private:
    struct Entry {
        const char* id;
        uint32_t offset, size;
    };
    uint64_t position() { return static_cast<uint64_t>(out_.tellp()); }
    void put_fourcc(const char* f) { out_.write(f, 4); }
    // The value's offset is returned so that `patch` can rewrite it later.
    uint64_t put32(uint32_t v) {
        const uint64_t at = position();
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        out_.write(reinterpret_cast<const char*>(b), 4);
        return at;
    }
    void put16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        out_.write(reinterpret_cast<const char*>(b), 2);
    }
    uint64_t begin_list(const char* type) {
        const uint64_t at = position();
        put_fourcc("LIST");
        put32(0);
        put_fourcc(type);
        return at;
    }
    // A list's size counts everything after its size field, including the type fourcc.
    void end_list(uint64_t at) {
        const uint64_t end = position();
        const uint64_t size = end - at - 8;
        patch(at + 4, size < (1ull << 32) ? static_cast<uint32_t>(size) : 0);
    }
    // After the rewrite the stream goes back to where it was, so writing goes on at the end.
    void patch(uint64_t at, uint32_t v) {
        const uint64_t back = position();
        out_.seekp(static_cast<std::streamoff>(at));
        put32(v);
        out_.seekp(static_cast<std::streamoff>(back));
    }

    std::ofstream out_;
    bool has_audio_ = false;
    uint64_t riff_size_ = 0, total_frames_ = 0, video_length_ = 0, audio_length_ = 0, movi_ = 0;
    std::vector<Entry> index_;
};

std::string sampling_text(Sampling s) {
    switch (s) {
        case Sampling::s420:
            return "4:2:0";
        case Sampling::s422:
            return "4:2:2";
        case Sampling::s444:
            return "4:4:4";
        case Sampling::mono:
            return "luma only";
    }
    return {};
}

// How the spool file stores the pictures: 4:2:0 as I420, luma only as Y800, 4:2:2 and
// 4:4:4 as YUY2.
struct StoredFormat {
    uint32_t compression = 0;
    uint16_t bits = 0;
};
// The compression code is the fourcc read as a little-endian 32-bit word; the bit counts are 12, 8
// and 16 per pixel.
StoredFormat stored_format(Sampling sampling) {
    switch (sampling) {
        case Sampling::s420:
            return {0x30323449, 12};  // 'I420'
        case Sampling::mono:
            return {0x30303859, 8};  // 'Y800'
        default:
            return {0x32595559, 16};  // 'YUY2'
    }
}

// The result reads like "720x576 4:2:0 at 25:1, top field first".
std::string describe_y4m(const Y4mHeader& h) {
    const char* order = h.interlace == 't'   ? ", top field first"
                        : h.interlace == 'b' ? ", bottom field first"
                        : h.interlace == 'm' ? ", mixed fields"
                                             : ", progressive";
    return std::to_string(h.width) + "x" + std::to_string(h.height) + " " +
           sampling_text(h.sampling) + " at " + std::to_string(h.rate_num) + ":" +
           std::to_string(h.rate_den) + order + (h.full_range ? ", full range" : "");
}

// The sound goes into the spool in whole blocks, each picture followed by the sound up to
// its end, so the file is interleaved as a capture would be.
class AudioInterleave {
  public:
    // Only whole blocks count, so a partial block at the end of the data is never written.
    AudioInterleave(const Wave* wave, const Y4mHeader& h)
        : wave_(wave), h_(h), blocks_(wave ? wave->data.size() / wave->block_align : 0) {}

    void after_picture(AviSpool& avi, uint32_t frames) {
        if (wave_ == nullptr) return;
        // After n pictures the sound runs to n*den/num seconds. At 25 fps with a
        // 192000-byte-per-second, 4-byte-block format, picture 1 brings the sound to 192000/25/4 =
        // 1920 blocks. The figure is capped at the total.
        write_until(avi, std::min<uint64_t>(blocks_, (static_cast<uint64_t>(frames) * h_.rate_den *
                                                      wave_->bytes_per_second / h_.rate_num) /
                                                         wave_->block_align));
    }
    void rest(AviSpool& avi) { write_until(avi, blocks_); }
    uint64_t written() const { return written_; }

  private:
    // All new blocks go into one chunk, and nothing is written when the target is not past what
    // has already been written.
    void write_until(AviSpool& avi, uint64_t until) {
        if (until <= written_) return;
        avi.chunk("01wb", wave_->data.data() + written_ * wave_->block_align,
                  static_cast<size_t>((until - written_) * wave_->block_align));
        written_ = until;
    }

    const Wave* wave_;
    // The header is held by reference, so it must outlive this object, as it does in
    // `spool_piped_input`.
    const Y4mHeader& h_;
    uint64_t blocks_;
    uint64_t written_ = 0;
};

}  // namespace

SpoolResult spool_piped_input(std::istream& in, const std::string& wav,
                              const std::string& avi_path) {
    SpoolResult r;
    std::string line;
    // The header line must begin with the tag; `substr(9)` drops the tag and leaves the fields.
    if (!read_line(in, line) || line.rfind("YUV4MPEG2", 0) != 0) {
        r.error = "the video input is not YUV4MPEG2";
        return r;
    }
    Y4mHeader h;
    if (!parse_y4m_header(line.substr(9), h, r.error)) {
        r.error = "YUV4MPEG2: " + r.error;
        return r;
    }
    Wave wave;
    // The WAVE file is checked before the AVI file is created, so a bad WAVE file returns before
    // anything is written.
    if (!wav.empty() && !read_wave(wav, wave, r.error)) return r;

    AviSpool avi(avi_path);
    if (!avi.ok()) {
        r.error = avi_path + ": cannot be written";
        return r;
    }
    const StoredFormat stored = stored_format(h.sampling);
    avi.begin(h, stored.compression, stored.bits, wav.empty() ? nullptr : &wave);
    AudioInterleave audio(wav.empty() ? nullptr : &wave, h);
    // A luma-only picture has 0-byte chroma planes, so it reads just the luma.
    const size_t picture_bytes = plane_bytes(h, 0) + 2 * plane_bytes(h, 1);
    // One buffer is reused for every picture, and `avi_frame` may rewrite it in place for full
    // range.
    std::vector<uint8_t> picture(picture_bytes);
    uint32_t frames = 0;
    // Each picture is a FRAME line, whose parameters are ignored, followed by exactly
    // `picture_bytes` raw bytes.
    while (read_line(in, line)) {
        if (line.rfind("FRAME", 0) != 0) {
            r.error = "YUV4MPEG2: frame " + std::to_string(frames) + " does not start with FRAME";
            return r;
        }
        if (!in.read(reinterpret_cast<char*>(picture.data()),
                     static_cast<std::streamsize>(picture_bytes))) {
            break;  // a cut-off last picture is left out
        }
        const std::vector<uint8_t> frame = avi_frame(h, picture);
        avi.chunk("00dc", frame.data(), frame.size());
        // The count goes up before the call so that the sound reaches the end of the picture just
        // written.
        audio.after_picture(avi, ++frames);
    }
    if (frames == 0) {
        r.error = "YUV4MPEG2: the input holds no picture";
        return r;
    }
    // Any sound left after the last picture is written whole, even when it runs past the video.
    audio.rest(avi);
    avi.finish(frames, audio.written());
    // The stream state also reports write failures from every chunk written before, not only from
    // `finish`.
    if (!avi.ok()) {
        r.error = avi_path + ": cannot be written";
        return r;
    }
    r.ok = true;
    r.frames = frames;
    r.description = describe_y4m(h);
    return r;
}

SpoolResult spool_piped_input(const std::string& video, const std::string& wav,
                              const std::string& avi_path) {
    // A video path of "-" reads the stream from standard input.
    if (video == "-") return spool_piped_input(std::cin, wav, avi_path);
    std::ifstream in(video, std::ios::binary);
    if (!in) {
        SpoolResult r;
        r.error = video + ": cannot be opened";
        return r;
    }
    return spool_piped_input(in, wav, avi_path);
}

}  // namespace zentrova
