/*
 * Turns uncompressed YUV frames into bottom-up blue-green-red pictures or, when the caller asks,
 * into a description of Y'CbCr planes. yuv_layout_of maps a compression code to a layout, and
 * frame_bytes sizes one frame of that layout; the constructor stores that size, and decode rejects
 * any frame shorter than it. decode first offers the frame to describe_planes when target.yuv is
 * set. Otherwise it builds a RowSamples for each row, pointing at that row's luma and chroma
 * bytes, and convert_row turns the row into pixels through studio_to_bgr. A picture that
 * describe_planes gives out refers either to the frame bytes or to planes_, so it lasts only until
 * the next decode.
 */
#include "decode/raw_yuv_decoder.h"

#include <algorithm>

#include "common/fourcc_text.h"
#include "decode/studio_rgb.h"

namespace zentrova::decode {

namespace {

// Ceiling of v / 2, worked in 64 bits so that v = UINT32_MAX cannot wrap: 5 gives 3 and 4 gives 2.
uint64_t half(uint32_t v) {
    return (static_cast<uint64_t>(v) + 1) / 2;
}

// Where the samples of one picture row sit: luma at y[x * y_step], colour difference at
// cb[(x / 2) * c_step] and cr[(x / 2) * c_step]; null chroma means grey.
struct RowSamples {
    const uint8_t* y;
    int y_step;
    const uint8_t* cb;
    const uint8_t* cr;
    int c_step;
};

// Grey rows pass 128 for both colour differences, which makes u and v zero in studio_to_bgr, so
// blue, green and red come out equal. Two neighbouring pixels share one chroma sample, at (x >> 1)
// * c_step. For YUY2, c_step is 4, so x = 5 reads chroma at byte 8, in the third 4-byte group.
void convert_row(const RowSamples& s, uint32_t width, uint8_t* out) {
    if (s.cb == nullptr) {
        for (uint32_t x = 0; x < width; ++x)
            studio_to_bgr(s.y[x * s.y_step], 128, 128, out + 3 * x);
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        const size_t c = (x >> 1) * static_cast<size_t>(s.c_step);
        studio_to_bgr(s.y[x * s.y_step], s.cb[c], s.cr[c], out + 3 * x);
    }
}

}  // namespace

std::optional<YuvLayout> yuv_layout_of(uint32_t compression) {
    switch (compression) {
        case code_of("YUY2"):
        case code_of("YUYV"):
        case code_of("YUNV"):
        case code_of("V422"):
            return YuvLayout::yuy2;
        case code_of("UYVY"):
        case code_of("UYNV"):
        case code_of("Y422"):
        case code_of("HDYC"):
            return YuvLayout::uyvy;
        case code_of("YVYU"):
            return YuvLayout::yvyu;
        case code_of("I420"):
        case code_of("IYUV"):
            return YuvLayout::i420;
        case code_of("YV12"):
            return YuvLayout::yv12;
        case code_of("NV12"):
            return YuvLayout::nv12;
        case code_of("NV21"):
            return YuvLayout::nv21;
        case code_of("Y800"):
        case code_of("GREY"):
        case code_of("Y8  "):
            return YuvLayout::y800;
        default:
            return std::nullopt;
    }
}

// Packed 4:2:2 stores 4 bytes per pixel pair, so 5x2 takes 3 * 4 * 2 = 24 bytes. 4:2:0 adds two
// chroma planes of half(width) * half(height), so 5x3 takes 15 + 2 * 3 * 2 = 27 bytes.
uint64_t RawYuvDecoder::frame_bytes(YuvLayout layout, uint32_t width, uint32_t height) {
    const uint64_t luma = static_cast<uint64_t>(width) * height;
    switch (layout) {
        case YuvLayout::yuy2:
        case YuvLayout::uyvy:
        case YuvLayout::yvyu:
            return half(width) * 4 * height;
        case YuvLayout::i420:
        case YuvLayout::yv12:
        case YuvLayout::nv12:
        case YuvLayout::nv21:
            return luma + 2 * half(width) * half(height);
        case YuvLayout::y800:
            return luma;
    }
    // Reached only for a value outside the enum.
    return luma;
}

RawYuvDecoder::RawYuvDecoder(YuvLayout layout, uint32_t compression, uint32_t width,
                             uint32_t height)
    : layout_(layout),
      compression_(compression),
      width_(width),
      height_(height),
      frame_bytes_(frame_bytes(layout, width, height)),
      padded_luma_bytes_(((static_cast<uint64_t>(width) + 3) & ~uint64_t{3}) * height) {}

std::string RawYuvDecoder::name() const {
    const char* kind = "4:2:0";
    switch (layout_) {
        case YuvLayout::yuy2:
        case YuvLayout::uyvy:
        case YuvLayout::yvyu:
            kind = "4:2:2";
            break;
        case YuvLayout::y800:
            kind = "luma only";
            break;
        default:
            break;
    }
    return std::string("raw YUV ") + kind + " '" + fourcc_chars(compression_) + "'";
}

// Y800 asks for up to the padded size, so that decode can see whether the chunk is exactly
// padded_luma_bytes_ long. Other layouts never ask for more than one frame.
uint64_t RawYuvDecoder::bytes_to_read(uint64_t chunk_bytes) const {
    const uint64_t most = layout_ == YuvLayout::y800 ? padded_luma_bytes_ : frame_bytes_;
    return std::min(chunk_bytes, most);
}

DecodeResult RawYuvDecoder::decode(std::span<const uint8_t> frame, const PictureTarget& target) {
    // Frames longer than needed are accepted, and their extra bytes are ignored.
    if (frame.size() < frame_bytes_) {
        return DecodeResult::failure("holds " + std::to_string(frame.size()) + " bytes; a " +
                                     std::to_string(width_) + "x" + std::to_string(height_) + " " +
                                     name() + " picture needs " + std::to_string(frame_bytes_));
    }
    const uint8_t* base = frame.data();
    const size_t w = width_;
    const size_t cw = static_cast<size_t>(half(width_));
    const size_t luma_plane = w * height_;
    const size_t chroma_plane = cw * static_cast<size_t>(half(height_));
    // Y800 rows padded to 4 bytes, when the frame is exactly that long.
    const size_t luma_stride =
        layout_ == YuvLayout::y800 && frame.size() == padded_luma_bytes_ ? (w + 3) & ~size_t{3} : w;
    // Odd sizes make describe_planes return false, and the frame then falls through to the
    // conversion to blue, green and red.
    if (target.yuv != nullptr && describe_planes(base, luma_stride, *target.yuv))
        return DecodeResult::success();
    for (uint32_t row = 0; row < height_; ++row) {
        // In 4:2:0 each chroma row serves two luma rows: rows 4 and 5 both read chroma row 2.
        const size_t cy = row / 2;
        RowSamples s{};
        switch (layout_) {
            case YuvLayout::yuy2: {
                // Each packed row is cw * 4 bytes, laid out as Y0 Cb Y1 Cr.
                const uint8_t* r = base + row * cw * 4;
                s = {r, 2, r + 1, r + 3, 4};
                break;
            }
            case YuvLayout::uyvy: {
                const uint8_t* r = base + row * cw * 4;
                // UYVY orders each group Cb Y0 Cr Y1.
                s = {r + 1, 2, r, r + 2, 4};
                break;
            }
            case YuvLayout::yvyu: {
                const uint8_t* r = base + row * cw * 4;
                // YVYU orders each group Y0 Cr Y1 Cb.
                s = {r, 2, r + 3, r + 1, 4};
                break;
            }
            case YuvLayout::i420:
            case YuvLayout::yv12: {
                // I420 stores the Cb plane before Cr; YV12 stores Cr first, so the swap below
                // exchanges the two pointers.
                const uint8_t* u = base + luma_plane + cy * cw;
                const uint8_t* v = u + chroma_plane;
                if (layout_ == YuvLayout::yv12) std::swap(u, v);
                s = {base + row * w, 1, u, v, 1};
                break;
            }
            case YuvLayout::nv12:
            case YuvLayout::nv21: {
                // One interleaved chroma row is cw pairs; NV12 puts Cb first in each pair and NV21
                // puts Cr first.
                const uint8_t* uv = base + luma_plane + cy * cw * 2;
                s = layout_ == YuvLayout::nv12 ? RowSamples{base + row * w, 1, uv, uv + 1, 2}
                                               : RowSamples{base + row * w, 1, uv + 1, uv, 2};
                break;
            }
            case YuvLayout::y800:
                s = {base + row * luma_stride, 1, nullptr, nullptr, 0};
                break;
        }
        // Source rows run top first, but the target's first row in memory is the picture's bottom
        // row, so row 0 lands at height - 1.
        convert_row(s, width_, target.pixels + (height_ - 1 - row) * target.stride);
    }
    return DecodeResult::success();
}

bool RawYuvDecoder::describe_planes(const uint8_t* base, size_t luma_stride, YuvPicture& out) {
    const bool packed =
        layout_ == YuvLayout::yuy2 || layout_ == YuvLayout::uyvy || layout_ == YuvLayout::yvyu;
    // Odd width fails for every layout, Y800 included. Odd height fails everywhere except the
    // packed 4:2:2 layouts, whose chroma has one row per luma row.
    if (width_ % 2 != 0 || (!packed && height_ % 2 != 0)) return false;
    const size_t w = width_, h = height_, cw = w / 2, ch = packed ? h : h / 2;
    // Resetting the picture leaves full_range and chroma_centred false, so the result reads as
    // studio range with chroma on even columns.
    out = YuvPicture{};
    out.valid = true;
    out.width = width_;
    out.height = height_;
    out.chroma_shift_x = 1;
    out.chroma_shift_y = packed ? 0 : 1;
    out.strides[0] = w;
    out.strides[1] = out.strides[2] = cw;
    // Resizing to the same size each frame keeps the buffers. The pointers handed out stay good
    // until the next decode resizes or refills them.
    auto own_planes = [&] {
        for (int c = 0; c < 3; ++c) planes_[c].resize(c == 0 ? w * h : cw * ch);
        for (int c = 0; c < 3; ++c) out.planes[c] = planes_[c].data();
    };
    switch (layout_) {
        case YuvLayout::yuy2:
        case YuvLayout::uyvy:
        case YuvLayout::yvyu: {
            // Byte positions in each 4-byte pair of pixels: Y0, Cb, Y1, Cr.
            const int y0 = layout_ == YuvLayout::uyvy ? 1 : 0;
            const int cb = layout_ == YuvLayout::uyvy ? 0 : layout_ == YuvLayout::yuy2 ? 1 : 3;
            const int cr = layout_ == YuvLayout::uyvy ? 2 : layout_ == YuvLayout::yuy2 ? 3 : 1;
            own_planes();
            for (size_t row = 0; row < h; ++row) {
                const uint8_t* r = base + row * cw * 4;
                uint8_t* y = planes_[0].data() + row * w;
                uint8_t* u = planes_[1].data() + row * cw;
                uint8_t* v = planes_[2].data() + row * cw;
                for (size_t x = 0; x < cw; ++x, r += 4) {
                    y[2 * x] = r[y0];
                    y[2 * x + 1] = r[y0 + 2];
                    u[x] = r[cb];
                    v[x] = r[cr];
                }
            }
            return true;
        }
        case YuvLayout::i420:
        case YuvLayout::yv12: {
            // Planar frames are described in place, so the picture is valid only while the caller
            // keeps the frame bytes.
            const uint8_t* u = base + w * h;
            const uint8_t* v = u + cw * ch;
            if (layout_ == YuvLayout::yv12) std::swap(u, v);
            out.planes[0] = base;
            out.planes[1] = u;
            out.planes[2] = v;
            return true;
        }
        case YuvLayout::nv12:
        case YuvLayout::nv21: {
            own_planes();
            std::copy(base, base + w * h, planes_[0].begin());
            const uint8_t* uv = base + w * h;
            // NV12 sends even bytes to plane 1 (Cb) and odd bytes to plane 2 (Cr); NV21 uses 3 -
            // first to reverse the two.
            const int first = layout_ == YuvLayout::nv12 ? 1 : 2;
            for (size_t i = 0; i < cw * ch; ++i) {
                planes_[first][i] = uv[2 * i];
                planes_[3 - first][i] = uv[2 * i + 1];
            }
            return true;
        }
        case YuvLayout::y800:
            // Y800 keeps its padded stride when the frame is padded. Its chroma planes are null,
            // which marks the picture as grey.
            out.planes[0] = base;
            out.strides[0] = luma_stride;
            out.planes[1] = out.planes[2] = nullptr;
            out.strides[1] = out.strides[2] = 0;
            return true;
    }
    return false;
}

}  // namespace zentrova::decode
