/*
 * Wraps a libdv decoder for fixed-size DV frames. The constructor fixes the frame byte count from
 * the height (576 lines is PAL, any other NTSC) and opens the library. decode checks each frame's
 * header bytes and libdv's parsed size against the stream, has libdv write packed YUY2 into a
 * reused buffer, then either splits that buffer into 4:2:0 planes for a PAL Y'CbCr request or
 * hands it to a RawYuvDecoder for every other request.
 */
#include "decode/dv_decoder.h"

#include <libdv/dv.h>

namespace zentrova::decode {

namespace {
constexpr uint64_t kNtscFrameBytes = 120000;  // 10 DIF sequences of 150 blocks of 80 bytes
constexpr uint64_t kPalFrameBytes = 144000;   // 12 sequences
}  // namespace

// Holds the libdv handle; it stays null when dv_decoder_new fails, and decode then refuses every
// frame.
struct DvDecoder::Library {
    dv_decoder_t* dv = nullptr;
};

bool DvDecoder::handles(uint32_t compression) {
    switch (compression) {
        case code_of("dvsd"):
        case code_of("DVSD"):
        case code_of("dv25"):
        case code_of("DV25"):
        case code_of("CDVC"):
        case code_of("cdvc"):
            return true;
        default:
            return false;
    }
}

std::string DvDecoder::size_refusal(uint32_t width, uint32_t height) {
    // An empty string means no objection; only the 720-wide NTSC and PAL sizes pass.
    if (width == 720 && (height == 480 || height == 576)) return {};
    return "DV pictures are 720x480 or 720x576; the stream says " + std::to_string(width) + "x" +
           std::to_string(height);
}

DvDecoder::DvDecoder(uint32_t compression, uint32_t width, uint32_t height)
    : compression_(compression),
      width_(width),
      height_(height),
      frame_bytes_(height == 576 ? kPalFrameBytes : kNtscFrameBytes),
      dv_(new Library),
      yuy2_(static_cast<size_t>(width) * height * 2),
      to_rgb_(YuvLayout::yuy2, code_of("YUY2"), width, height) {
    dv_->dv = dv_decoder_new(0, 0, 0);
    // A failed start is not reported here but by each later decode call.
    if (dv_->dv != nullptr) dv_set_quality(dv_->dv, DV_QUALITY_BEST);
}

DvDecoder::~DvDecoder() {
    if (dv_->dv != nullptr) dv_decoder_free(dv_->dv);
}

std::string DvDecoder::name() const {
    std::string code;
    // The code's bytes are printed lowest first, so a code made by code_of prints as the four
    // characters it was built from.
    for (int i = 0; i < 4; ++i) code += static_cast<char>((compression_ >> (8 * i)) & 0xff);
    return std::string("DV ") + (height_ == 576 ? "PAL 4:2:0" : "NTSC 4:1:1") + " '" + code +
           "' (libdv)";
}

uint64_t DvDecoder::bytes_to_read(uint64_t chunk_bytes) const {
    // At most one frame is read even from a larger chunk.
    return std::min(chunk_bytes, frame_bytes_);
}

DecodeResult DvDecoder::decode(std::span<const uint8_t> frame, const PictureTarget& target) {
    if (dv_->dv == nullptr) return DecodeResult::failure("cannot be decoded: libdv did not start");
    // A short frame is refused before any byte is looked at, so the header checks below never read
    // past the span.
    if (frame.size() < frame_bytes_) {
        return DecodeResult::failure("holds " + std::to_string(frame.size()) +
                                     " bytes; a DV frame of this stream needs " +
                                     std::to_string(frame_bytes_));
    }
    dv_decoder_t* dv = dv_->dv;
    // Every frame opens with a header DIF block: section type 0, sequence 0, block 0.
    const uint8_t* b = frame.data();
    if (b[0] != 0x1F || (b[1] & 0x0F) != 0x07 || b[2] != 0x00 ||
        dv_parse_header(dv, frame.data()) < 0) {
        return DecodeResult::failure("is not a DV frame");
    }
    // dv_parse_header has filled width, height and frame_size; checking them keeps, say, a PAL
    // frame in an NTSC stream from being decoded into a buffer sized for 480 lines.
    if (static_cast<uint32_t>(dv->width) != width_ ||
        static_cast<uint32_t>(dv->height) != height_ || dv->frame_size > frame.size()) {
        return DecodeResult::failure("holds a " + std::to_string(dv->width) + "x" +
                                     std::to_string(dv->height) + " DV frame; the stream is " +
                                     std::to_string(width_) + "x" + std::to_string(height_));
    }
    // libdv writes interleaved 4:2:2 into the first plane only; the pitch is two bytes a pixel,
    // 1440 for 720 pixels.
    uint8_t* pixels[3] = {yuy2_.data(), nullptr, nullptr};
    int pitches[3] = {static_cast<int>(width_ * 2), 0, 0};
    dv_decode_full_frame(dv, frame.data(), e_dv_color_yuv, pixels, pitches);
    // Only PAL Y'CbCr requests take the plane path; NTSC Y'CbCr and all RGB requests go through
    // to_rgb_.
    if (target.yuv != nullptr && height_ == 576) {
        describe_pal_planes(*target.yuv);
        return DecodeResult::success();
    }
    return to_rgb_.decode(yuy2_, target);
}

// libdv widens PAL's 4:2:0 chroma to 4:2:2 field by field: in each group of four lines, the
// first and third carry a top-field chroma line, the second and fourth a bottom-field one.
// Taking one of each pair gives back the stored chroma, its lines alternating between the
// fields as an interlaced 4:2:0 frame has them.
void DvDecoder::describe_pal_planes(YuvPicture& out) {
    const size_t w = width_, h = height_, cw = w / 2, ch = h / 2;
    planes_[0].resize(w * h);
    planes_[1].resize(cw * ch);
    planes_[2].resize(cw * ch);
    for (size_t row = 0; row < h; ++row) {
        const uint8_t* r = yuy2_.data() + row * w * 2;
        uint8_t* y = planes_[0].data() + row * w;
        for (size_t x = 0; x < w; ++x) y[x] = r[2 * x];
    }
    for (size_t k = 0; k < ch; ++k) {
        // Chroma row k comes from source row 4·(k/2) + k%2: k = 0, 1, 2, 3 read rows 0, 1, 4, 5,
        // the first two lines of each group of four.
        const uint8_t* r = yuy2_.data() + (4 * (k / 2) + k % 2) * w * 2;
        uint8_t* u = planes_[1].data() + k * cw;
        uint8_t* v = planes_[2].data() + k * cw;
        for (size_t x = 0; x < cw; ++x) {
            u[x] = r[4 * x + 1];
            v[x] = r[4 * x + 3];
        }
    }
    out = planar_yuv_picture(width_, height_, 1, 1, planes_);
}

}  // namespace zentrova::decode
