/*
 * Decodes HuffYUV frames. read_setup parses the stream's extra header once into three canonical
 * code tables and the prediction, decorrelation, interlace and pixel-kind choices, and the decoder
 * built from that Setup decodes each frame in two passes. The first pass takes the raw first pixel
 * and then one code per sample through WordBits, checking for a bad code or overrun once per row;
 * the second pass turns the stored differences back into samples. YUY2 frames end in three planes
 * that are either described as Y'CbCr or converted with their row order flipped; RGB frames are
 * unpacked from four bytes a pixel to three.
 */
#include "decode/huffyuv_decoder.h"

#include <algorithm>

#include "decode/studio_rgb.h"

namespace zentrova::decode {

namespace {

// The frame as 32-bit little-endian words read from their highest bit down. Past the end
// the stream reads as zeros; overran() tells the caller, which checks it once a row so a
// damaged frame costs at most a row of made-up symbols.
class WordBits {
  public:
    // The first refill leaves exactly 32 bits loaded; every later skip refills once 32 or fewer
    // remain, so peek always sees 32 bits, real or zero.
    explicit WordBits(std::span<const uint8_t> data) : data_(data) { refill(); }

    // The next 32 bits, first one in the top bit.
    uint32_t peek() const { return static_cast<uint32_t>(buffer_ >> 32); }
    void skip(int n) {
        // n is a code length, at most 32, so the shift stays under 64.
        buffer_ <<= n;
        avail_ -= n;
        if (avail_ <= 32) refill();
    }
    uint8_t byte() {
        const auto v = static_cast<uint8_t>(peek() >> 24);
        skip(8);
        return v;
    }
    bool overran() const {
        // pos_ counts whole words loaded, zeros past the end included, so pos_·8 − avail_ is bits
        // consumed; for a 6-byte frame, consuming 50 bits gives 50 > 48 and overran() turns true.
        return pos_ * 8 - static_cast<uint64_t>(avail_) > static_cast<uint64_t>(data_.size()) * 8;
    }

  private:
    // Called with at most 32 bits left: one more word makes 33 to 64.
    void refill() {
        uint32_t word = 0;
        // A full word is assembled lowest byte first, so its first byte ends in the top of the
        // 64-bit window after the shift below.
        if (pos_ + 4 <= data_.size()) {
            const uint8_t* b = data_.data() + pos_;
            word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                   static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        } else {
            // A partial last word takes the bytes that remain and zeros for the rest.
            for (size_t i = 0; pos_ + i < data_.size(); ++i)
                word |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
        }
        pos_ += 4;
        // avail_ is at most 32 here, so the shift is 0 to 32 and the new word lands right below
        // the bits still waiting.
        buffer_ |= static_cast<uint64_t>(word) << (32 - avail_);
        avail_ += 32;
    }

    std::span<const uint8_t> data_;
    uint64_t pos_ = 0;     // bytes loaded, whole words
    uint64_t buffer_ = 0;  // the next bits, first one highest
    int avail_ = 0;
};

// Reads one sample difference; a spot where no code starts marks the frame bad.
inline uint8_t read_symbol(WordBits& bits, const HuffyuvDecoder::CodeTable& table, bool& bad) {
    // A length of 0 from match means no code starts here.
    const auto m = table.match(bits.peek());
    // bad stays set once set; the zero returned lets the row finish before the caller checks the
    // flag.
    if (m.length == 0) {
        bad = true;
        return 0;
    }
    bits.skip(m.length);
    return m.symbol;
}

inline uint8_t median_of(int a, int b, int c) {
    // Median by min and max: (10, 30, 20) gives max(10, min(30, 20)) = 20.
    return static_cast<uint8_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}

DecodeResult damaged_at(size_t row, bool no_code) {
    return DecodeResult::failure(
        std::string(no_code ? "holds a bit pattern no code of its tables starts with"
                            : "ends before its last pixel") +
        " (row " + std::to_string(row) + ")");
}

const char* predictor_name(HuffyuvDecoder::Predictor p) {
    switch (p) {
        case HuffyuvDecoder::Predictor::left:
            return "left";
        case HuffyuvDecoder::Predictor::gradient:
            return "gradient";
        case HuffyuvDecoder::Predictor::median:
            return "median";
    }
    return "left";
}

}  // namespace

// Builds a canonical prefix code from 256 lengths, where 0 means the symbol does not occur; an
// empty string means success.
std::string HuffyuvDecoder::CodeTable::build(const std::array<uint8_t, 256>& lengths) {
    count_.fill(0);
    for (uint8_t len : lengths) {
        if (len > 32) return "a code is longer than 32 bits";
        if (len != 0) ++count_[len];
    }
    uint16_t at = 0;
    for (int len = 1; len <= 32; ++len) {
        start_[static_cast<size_t>(len)] = at;
        at = static_cast<uint16_t>(at + count_[static_cast<size_t>(len)]);
    }
    // start_[len] is where symbols of that length begin in symbols_.
    if (at == 0) return "it holds no codes";
    // Longest codes first, counting up; each shorter length continues from half the count.
    uint64_t code = 0;
    for (int len = 32; len >= 1; --len) {
        const auto l = static_cast<size_t>(len);
        // Codes of one length are consecutive numbers from first_[len].
        first_[l] = static_cast<uint32_t>(code);
        code += count_[l];
        // An odd count or one above 2^len means the lengths leave gaps or overlap. Lengths {1, 2,
        // 2} pass: length 2 takes codes 0 and 1 (00, 01), code becomes 2, halved to 1, so the
        // length-1 code is 1. A lone pair of length 2 fails: halved it leaves 1, odd at length 1.
        if (code > (uint64_t{1} << len) || (code & 1) != 0)
            return "its code lengths do not make a prefix code";
        code >>= 1;
    }
    // Symbols of one length go in ascending order, matching their codes in ascending order.
    std::array<uint16_t, 33> next = start_;
    for (int s = 0; s < 256; ++s) {
        const uint8_t len = lengths[static_cast<size_t>(s)];
        if (len != 0) symbols_[next[len]++] = static_cast<uint8_t>(s);
    }
    // One entry per kFastBits-bit window, symbol in the high byte and code length in the low; 0
    // marks windows that no code of at most kFastBits bits starts.
    fast_.assign(size_t{1} << kFastBits, 0);
    for (int len = 1; len <= kFastBits; ++len) {
        const auto l = static_cast<size_t>(len);
        for (uint32_t i = 0; i < count_[l]; ++i) {
            const uint32_t c = first_[l] + i;
            const uint16_t entry =
                static_cast<uint16_t>(symbols_[start_[l] + i] << 8 | static_cast<unsigned>(len));
            // A code of length len fills all 2^(kFastBits − len) windows that begin with it.
            const uint32_t from = c << (kFastBits - len), to = (c + 1) << (kFastBits - len);
            std::fill(fast_.begin() + from, fast_.begin() + to, entry);
        }
    }
    return {};
}

HuffyuvDecoder::CodeTable::Match HuffyuvDecoder::CodeTable::match_long(uint32_t window) const {
    // Each length's codes are the range first_[len] to first_[len] + count − 1 in the window's top
    // len bits; the shortest length whose range holds the value wins.
    for (int len = kFastBits + 1; len <= 32; ++len) {
        const auto l = static_cast<size_t>(len);
        if (count_[l] == 0) continue;
        // A 32-bit value shifted by 32 is undefined, so the full window is taken as it stands.
        const uint32_t v = len == 32 ? window : window >> (32 - len);
        if (v >= first_[l] && v - first_[l] < count_[l])
            return {symbols_[start_[l] + (v - first_[l])], static_cast<uint8_t>(len)};
    }
    return {0, 0};
}

bool HuffyuvDecoder::handles(uint32_t compression) {
    return compression == code_of("HFYU") || compression == code_of("hfyu");
}

HuffyuvDecoder::Setup HuffyuvDecoder::read_setup(std::span<const uint8_t> extra, uint16_t bit_count,
                                                 uint32_t width, uint32_t height) {
    Setup s;
    if (extra.size() < 4) {
        s.refusal =
            "HuffYUV 1.x files without their tables are not supported (the format holds no "
            "code tables)";
        return s;
    }
    // Low six bits choose the predictor, bit 6 turns on decorrelation.
    const int predictor = extra[0] & 0x3F;
    s.decorrelate = (extra[0] & 0x40) != 0;
    // Without a byte of its own the depth comes from bit_count rounded down to a multiple of 8: 24
    // stays 24, 15 becomes 8 and is refused below.
    const int bits = extra[1] != 0 ? extra[1] : (bit_count & ~7);
    // Interlace flags: 1 interlaced, 2 progressive, else taken from the picture height.
    const int interlace = (extra[2] >> 4) & 3;
    // Without a flag, pictures over 288 lines count as interlaced: 576 is, 240 is not.
    s.interlaced = interlace == 1 || (interlace != 2 && height > 288);
    // Bit 6 of the third byte signals tables that change per frame, which this decoder refuses.
    if ((extra[2] & 0x40) != 0) {
        s.refusal =
            "HuffYUV streams whose code tables change from frame to frame are not supported";
        return s;
    }
    switch (bits) {
        case 16:
            s.kind = Kind::yuy2;
            break;
        case 24:
            s.kind = Kind::rgb24;
            break;
        case 32:
            s.kind = Kind::rgb32;
            break;
        default:
            s.refusal = "HuffYUV pictures of " + std::to_string(bits) +
                        " bits per pixel are not supported (only YUY2, RGB24 and RGB32)";
            return s;
    }
    if (predictor > 2) {
        s.refusal = "HuffYUV prediction " + std::to_string(predictor) + " is unknown";
        return s;
    }
    s.predictor = static_cast<Predictor>(predictor);
    // For YUY2 the tables are Y, U, V in that order; for RGB they are B, G, R, and alpha shares
    // the red table.
    if (s.kind != Kind::yuy2 && s.predictor == Predictor::median) {
        s.refusal = "HuffYUV RGB pictures have no median prediction";
        return s;
    }
    if (s.kind == Kind::yuy2 && width % 2 != 0) {
        s.refusal =
            "HuffYUV YUY2 pictures have an even width; the stream says " + std::to_string(width);
        return s;
    }
    // Three run-length coded tables: low 5 bits a length, high 3 bits how many times
    // (0: the next byte says).
    size_t at = 4;
    for (size_t t = 0; t < 3; ++t) {
        std::array<uint8_t, 256> lengths{};
        size_t filled = 0;
        while (filled < 256) {
            if (at >= extra.size()) {
                s.refusal = "the HuffYUV code tables are cut short";
                return s;
            }
            // Example: 0x43 is repeat 2, length 3, two symbols of length 3; 0x05 is length 5 with
            // the repeat in the next byte.
            const uint8_t b = extra[at++];
            // A repeat byte of 0 adds nothing but still moves on, so the loop always ends.
            size_t repeat = b >> 5;
            if (repeat == 0) {
                if (at >= extra.size()) {
                    s.refusal = "the HuffYUV code tables are cut short";
                    return s;
                }
                repeat = extra[at++];
            }
            // Each table must fill exactly 256 lengths; tables follow one another with nothing
            // between.
            if (filled + repeat > 256) {
                s.refusal =
                    "HuffYUV code table " + std::to_string(t + 1) + " holds more than 256 lengths";
                return s;
            }
            std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(filled), repeat, b & 31);
            filled += repeat;
        }
        // build refuses lengths over 32, empty tables and lengths that are not a complete prefix
        // code.
        const std::string why = s.tables[t].build(lengths);
        if (!why.empty()) {
            s.refusal = "HuffYUV code table " + std::to_string(t + 1) + " is unusable: " + why;
            return s;
        }
    }
    return s;
}

HuffyuvDecoder::HuffyuvDecoder(Setup setup, uint32_t width, uint32_t height)
    : setup_(std::move(setup)), width_(width), height_(height) {}

std::string HuffyuvDecoder::name() const {
    const char* kind = setup_.kind == Kind::yuy2    ? "YUY2"
                       : setup_.kind == Kind::rgb24 ? "RGB24"
                                                    : "RGB32";
    return std::string("HuffYUV ") + kind + ", " + predictor_name(setup_.predictor) +
           " prediction" + (setup_.interlaced ? ", interlaced" : "");
}

uint64_t HuffyuvDecoder::bytes_to_read(uint64_t chunk_bytes) const {
    // No code is longer than 32 bits: four bytes a sample at most, plus the raw first word.
    const uint64_t samples_per_pixel = setup_.kind == Kind::yuy2    ? 2
                                       : setup_.kind == Kind::rgb24 ? 3
                                                                    : 4;
    // Example: 640x480 YUY2 reads at most 4 + 640·480·2·4 = 2,457,604 bytes of a chunk.
    const uint64_t most = 4 + static_cast<uint64_t>(width_) * height_ * samples_per_pixel * 4;
    return std::min(chunk_bytes, most);
}

DecodeResult HuffyuvDecoder::decode(std::span<const uint8_t> frame, const PictureTarget& target) {
    // A frame under minimum_frame_bytes is refused before any bit is read.
    if (frame.size() < minimum_frame_bytes())
        return DecodeResult::failure("holds " + std::to_string(frame.size()) + " bytes");
    return setup_.kind == Kind::yuy2 ? decode_yuy2(frame, target) : decode_rgb(frame, target);
}

// One plane as a single run of samples: the first row and `left_run` samples past the rows
// without a row above are predicted from the left only; every later sample from its
// neighbours in the plane, `stride` samples being one row up (two when interlaced). The left
// neighbour of a row's first sample is the previous row's last one.
void HuffyuvDecoder::predict_yuv_plane(uint8_t* p, size_t width, size_t height, size_t first_coded,
                                       size_t left_run) const {
    // Interlaced pictures predict from two rows up, the previous line of the same field.
    const size_t stride = width * (setup_.interlaced ? 2 : 1);
    const size_t n_all = width * height;
    // The running values stay in registers: each sample waits on the one before it.
    uint8_t left = p[first_coded - 1];
    switch (setup_.predictor) {
        case Predictor::left:
            for (size_t n = first_coded; n < n_all; ++n)
                p[n] = left = static_cast<uint8_t>(p[n] + left);
            break;
        case Predictor::gradient: {
            // The differences are summed along the rows as for left prediction, then the row
            // above is added to the sums.
            for (size_t n = first_coded; n < n_all; ++n) {
                left = static_cast<uint8_t>(left + p[n]);
                // Samples with no row above (n < stride) keep the left sum alone.
                p[n] = n >= stride ? static_cast<uint8_t>(left + p[n - stride]) : left;
            }
            break;
        }
        case Predictor::median: {
            // Median prediction left-predicts the first row(s) plus left_run samples: for 640-wide
            // progressive Y that is samples 0 to 643.
            const size_t left_end = std::min(n_all, stride + left_run);
            for (size_t n = first_coded; n < left_end; ++n)
                p[n] = left = static_cast<uint8_t>(p[n] + left);
            if (left_end == n_all) break;
            // The left neighbour of the first sample above; left_end > stride whenever left_run is
            // at least 1, so the index is in range.
            int top_left = p[left_end - stride - 1];
            for (size_t n = left_end; n < n_all; ++n) {
                const int top = p[n - stride];
                left = static_cast<uint8_t>(p[n] +
                                            median_of(left, top, (left + top - top_left) & 0xFF));
                p[n] = left;
                top_left = top;
            }
            break;
        }
    }
}

DecodeResult HuffyuvDecoder::decode_yuy2(std::span<const uint8_t> frame,
                                         const PictureTarget& target) {
    const size_t w = width_, h = height_, cw = w / 2;
    planes_[0].resize(w * h);
    planes_[1].resize(cw * h);
    planes_[2].resize(cw * h);
    uint8_t* y = planes_[0].data();
    uint8_t* u = planes_[1].data();
    uint8_t* v = planes_[2].data();
    WordBits bits(frame);
    // The first pair is stored as its YUY2 word: Cr, Y1, Cb, Y0 from the highest byte.
    v[0] = bits.byte();
    y[1] = bits.byte();
    u[0] = bits.byte();
    y[0] = bits.byte();
    const auto& [ty, tu, tv] = setup_.tables;
    bool bad = false;
    for (size_t row = 0; row < h; ++row) {
        // Row 0 starts at pair 1 since pair 0 was read raw; each pair is coded Y0, U, Y1, V.
        for (size_t i = row * cw + (row == 0 ? 1 : 0), end = (row + 1) * cw; i < end; ++i) {
            y[2 * i] = read_symbol(bits, ty, bad);
            u[i] = read_symbol(bits, tu, bad);
            y[2 * i + 1] = read_symbol(bits, ty, bad);
            v[i] = read_symbol(bits, tv, bad);
        }
        // Checked once a row, so a damaged frame decodes at most a row of filler before it is
        // refused.
        if (bad || bits.overran()) return damaged_at(row, bad);
    }
    // Y has two raw samples and runs four left-predicted samples into the next row; chroma, half
    // as wide, has one and two.
    predict_yuv_plane(y, w, h, 2, 4);
    predict_yuv_plane(u, cw, h, 1, 2);
    predict_yuv_plane(v, cw, h, 1, 2);

    if (target.yuv != nullptr) {
        *target.yuv = planar_yuv_picture(width_, height_, 1, 0, planes_);
        return DecodeResult::success();
    }
    for (size_t row = 0; row < h; ++row) {
        // Plane row 0 is written to the target's last row.
        uint8_t* out = target.pixels + (h - 1 - row) * target.stride;
        for (size_t x = 0; x < w; ++x)
            studio_to_bgr(y[row * w + x], u[row * cw + x / 2], v[row * cw + x / 2], out + 3 * x);
    }
    return DecodeResult::success();
}

DecodeResult HuffyuvDecoder::decode_rgb(std::span<const uint8_t> frame,
                                        const PictureTarget& target) {
    // Pixels as B, G, R, A in stream order: the bottom row first, as a DIB stores them.
    const size_t w = width_, h = height_, n_all = w * h;
    const bool alpha = setup_.kind == Kind::rgb32;
    planes_[0].resize(n_all * 4);
    uint8_t* p = planes_[0].data();
    WordBits bits(frame);
    if (alpha) {
        // RGB32 stores its first pixel as A, R, G, B from the highest byte.
        p[3] = bits.byte();
        p[2] = bits.byte();
        p[1] = bits.byte();
        p[0] = bits.byte();
    } else {
        p[2] = bits.byte();
        p[1] = bits.byte();
        p[0] = bits.byte();
        p[3] = 0;
        // RGB24 still stores a four-byte first word; the fourth byte is read and dropped, and
        // alpha is 0.
        bits.byte();
    }
    const auto& [tb, tg, tr] = setup_.tables;
    bool bad = false;
    for (size_t row = 0; row < h; ++row) {
        uint8_t* px = p + 4 * (row * w + (row == 0 ? 1 : 0));
        uint8_t* end = p + 4 * (row + 1) * w;
        // Green is added to the blue and red differences before prediction; every later step only
        // adds modulo 256, so this equals adding green after it.
        if (setup_.decorrelate) {
            for (; px < end; px += 4) {
                const uint8_t g = read_symbol(bits, tg, bad);
                px[1] = g;
                px[0] = static_cast<uint8_t>(read_symbol(bits, tb, bad) + g);
                px[2] = static_cast<uint8_t>(read_symbol(bits, tr, bad) + g);
                // Alpha takes the red table.
                px[3] = alpha ? read_symbol(bits, tr, bad) : 0;
            }
        } else {
            for (; px < end; px += 4) {
                px[0] = read_symbol(bits, tb, bad);
                px[1] = read_symbol(bits, tg, bad);
                px[2] = read_symbol(bits, tr, bad);
                px[3] = alpha ? read_symbol(bits, tr, bad) : 0;
            }
        }
        if (bad || bits.overran()) return damaged_at(row, bad);
    }
    // Differences summed along the rows; gradient prediction then adds the row decoded one
    // before (two when interlaced).
    const size_t step = setup_.interlaced ? 2 : 1;
    // One running sum per byte lane carries from each row's end into the next row's start,
    // beginning at the raw first pixel, so row 0 starts at byte 4.
    uint8_t sum[4] = {p[0], p[1], p[2], p[3]};
    for (size_t row = 0; row < h; ++row) {
        uint8_t* r = p + 4 * row * w;
        // i & 3 picks the lane: 0 blue, 1 green, 2 red, 3 alpha.
        for (size_t i = row == 0 ? 4 : 0; i < 4 * w; ++i) {
            sum[i & 3] = static_cast<uint8_t>(sum[i & 3] + r[i]);
            r[i] = sum[i & 3];
        }
        // The row step back is already final since rows are finished in order: interlaced row 5
        // adds row 3.
        if (setup_.predictor == Predictor::gradient && row >= step) {
            const uint8_t* below = r - 4 * step * w;
            for (size_t i = 0; i < 4 * w; ++i) r[i] = static_cast<uint8_t>(r[i] + below[i]);
        }
    }
    // The fourth byte is dropped, and unlike the YUY2 path rows keep their stream order.
    for (size_t row = 0; row < h; ++row) {
        const uint8_t* r = p + 4 * row * w;
        uint8_t* out = target.pixels + row * target.stride;
        for (size_t x = 0; x < w; ++x) {
            out[3 * x] = r[4 * x];
            out[3 * x + 1] = r[4 * x + 1];
            out[3 * x + 2] = r[4 * x + 2];
        }
    }
    return DecodeResult::success();
}

}  // namespace zentrova::decode
