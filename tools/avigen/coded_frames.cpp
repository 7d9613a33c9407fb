/*
 * Turns each test frame into the bytes a codec would store for it. Raw YUV layouts start from
 * frame_rgb and go through planes_of, which converts every pixel with rgb_to_studio. They then go
 * through a packing step chosen by layout_of. Motion-JPEG and DV frames start from the RGB picture
 * and are built with libjpeg and libdv, while MPEG-4 and H.264 frames come from inter_coded_chunk.
 * The helpers in this file keep no state between calls, so frames can be asked for in any order.
 */
#include "avigen/coded_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <libdv/dv.h>

#include "avigen/inter_coded.h"
#include "avigen/test_content.h"

namespace avigen {

namespace {

// The packing that a compression code selects; none makes coded_frame return an empty vector and
// codes_frames report false.
enum class Layout { none, yuy2, uyvy, i420, yv12, nv12, y800, mjpeg, dv, inter };

// Several codes map to one layout, so 'YUYV' is written exactly like 'YUY2' and 'GREY' exactly
// like 'Y800'; any code not listed gives none.
Layout layout_of(uint32_t code) {
    if (code == fourcc("YUY2") || code == fourcc("YUYV")) return Layout::yuy2;
    if (code == fourcc("UYVY")) return Layout::uyvy;
    if (code == fourcc("I420") || code == fourcc("IYUV")) return Layout::i420;
    if (code == fourcc("YV12")) return Layout::yv12;
    if (code == fourcc("NV12")) return Layout::nv12;
    if (code == fourcc("Y800") || code == fourcc("GREY")) return Layout::y800;
    if (code == fourcc("MJPG")) return Layout::mjpeg;
    if (code == fourcc("dvsd")) return Layout::dv;
    if (is_mpeg4_code(code) || is_h264_code(code)) return Layout::inter;
    return Layout::none;
}

// Rounds to the nearest integer and clamps to 0..255, so out-of-range conversion results saturate
// instead of wrapping.
uint8_t round_byte(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Full-resolution studio-range planes of frame n, top row first.
struct Planes {
    // w and h are the description's picture size; each plane holds w*h samples in row-major order,
    // with chroma not yet subsampled.
    uint32_t w, h;
    std::vector<uint8_t> y, cb, cr;
    uint8_t avg_cb(uint32_t x, uint32_t row, uint32_t nx, uint32_t ny) const {
        return average(cb, x, row, nx, ny);
    }
    uint8_t avg_cr(uint32_t x, uint32_t row, uint32_t nx, uint32_t ny) const {
        return average(cr, x, row, nx, ny);
    }
    // Mean of the nx x ny block at (x, row), clipped to the picture.
    uint8_t average(const std::vector<uint8_t>& p, uint32_t x, uint32_t row, uint32_t nx,
                    uint32_t ny) const {
        // Blocks that run past the right or bottom edge count only the pixels inside, and the mean
        // rounds half up: samples 100 and 101 give (201 + 1) / 2 = 101.
        uint32_t sum = 0, count = 0;
        for (uint32_t j = row; j < std::min(h, row + ny); ++j)
            for (uint32_t i = x; i < std::min(w, x + nx); ++i, ++count) sum += p[j * w + i];
        return static_cast<uint8_t>((sum + count / 2) / count);
    }
};

// Converts the whole picture at once; frame_rgb yields three bytes per pixel in R, G, B order,
// hence the index 3 * i.
Planes planes_of(const AviDesc& desc, uint32_t n) {
    const std::vector<uint8_t> rgb = frame_rgb(desc, n);
    Planes p{desc.video.width, desc.video.height, {}, {}, {}};
    const size_t count = static_cast<size_t>(p.w) * p.h;
    p.y.resize(count);
    p.cb.resize(count);
    p.cr.resize(count);
    for (size_t i = 0; i < count; ++i)
        rgb_to_studio(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], p.y[i], p.cb[i], p.cr[i]);
    return p;
}

// Packed 4:2:2 writes one four-byte group per horizontal pixel pair, Y0 U Y1 V for YUY2 or U Y0 V
// Y1 for UYVY, with chroma taken as the mean of the pair.
std::vector<uint8_t> packed_422(const Planes& p, bool uyvy) {
    // Odd widths round up: width 5 gives 3 pairs, and the last pair repeats its only luma sample
    // and averages chroma over that single pixel.
    const uint32_t pairs = (p.w + 1) / 2;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(pairs) * 4 * p.h);
    for (uint32_t row = 0; row < p.h; ++row) {
        for (uint32_t k = 0; k < pairs; ++k) {
            const uint32_t x = 2 * k;
            const uint8_t y0 = p.y[row * p.w + x];
            const uint8_t y1 = x + 1 < p.w ? p.y[row * p.w + x + 1] : y0;
            const uint8_t u = p.avg_cb(x, row, 2, 1), v = p.avg_cr(x, row, 2, 1);
            const uint8_t q[4] = {y0, u, y1, v};
            const uint8_t r[4] = {u, y0, v, y1};
            out.insert(out.end(), uyvy ? r : q, (uyvy ? r : q) + 4);
        }
    }
    return out;
}

// The output is the full luma plane followed by chroma at half resolution in both directions, each
// chroma sample being the mean of a 2x2 block.
std::vector<uint8_t> planar_420(const Planes& p, Layout layout) {
    std::vector<uint8_t> out(p.y);
    // Rounds up for odd sizes: a 5x3 picture gives cw 3 and ch 2, so each chroma plane has 6
    // samples.
    const uint32_t cw = (p.w + 1) / 2, ch = (p.h + 1) / 2;
    std::vector<uint8_t> u, v;
    for (uint32_t j = 0; j < ch; ++j) {
        for (uint32_t i = 0; i < cw; ++i) {
            u.push_back(p.avg_cb(2 * i, 2 * j, 2, 2));
            v.push_back(p.avg_cr(2 * i, 2 * j, 2, 2));
        }
    }
    // NV12 interleaves Cb and Cr in one plane; I420 puts the whole Cb plane before Cr, and YV12
    // puts Cr before Cb.
    if (layout == Layout::nv12) {
        for (size_t i = 0; i < u.size(); ++i) {
            out.push_back(u[i]);
            out.push_back(v[i]);
        }
    } else {
        const auto& first = layout == Layout::yv12 ? v : u;
        const auto& second = layout == Layout::yv12 ? u : v;
        out.insert(out.end(), first.begin(), first.end());
        out.insert(out.end(), second.begin(), second.end());
    }
    return out;
}

// One JPEG picture of the rows first_row, first_row + step, ... of `rgb`.
std::vector<uint8_t> jpeg_picture(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h,
                                  uint32_t first_row, uint32_t step, int quality) {
    // Compresses from RGB with libjpeg defaults at the given quality; a step of 2 selects one
    // field of an interlaced picture.
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    // Counts the rows the loop below feeds: h 480, first_row 1 and step 2 give (479 + 1) / 2 = 240
    // rows.
    info.image_height = (h - first_row + step - 1) / step;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (uint32_t row = first_row; row < h; row += step) {
        JSAMPROW line = const_cast<uint8_t*>(rgb.data() + static_cast<size_t>(row) * w * 3);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    // libjpeg allocates the jpeg_mem_dest buffer and jpeg_finish_compress fills it, so it is
    // copied out and then released with free.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// The 'AVI1' form: an APP0 'AVI1' segment after SOI and no Huffman tables.
std::vector<uint8_t> to_avi1(const std::vector<uint8_t>& jpeg, uint8_t polarity) {
    // Writes SOI and an APP0 segment whose length field 16 covers the two length bytes, 'AVI1',
    // the polarity byte and the nine zero bytes added next.
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', polarity};
    out.resize(out.size() + 9, 0);
    size_t at = 2;
    // Walks the marker segments after the source SOI and copies each one except DHT (0xC4) and
    // APP0 (0xE0). It stops at start-of-scan (0xDA), which is copied unchanged with everything
    // after it.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA) break;
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (marker != 0xC4 && marker != 0xE0)
            out.insert(out.end(), jpeg.begin() + static_cast<long>(at),
                       jpeg.begin() + static_cast<long>(at + 2 + length));
        // A segment's length counts its own two length bytes but not the two marker bytes, hence 2
        // + length.
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
    return out;
}

std::vector<uint8_t> mjpeg_frame(const AviDesc& desc, uint32_t n) {
    const std::vector<uint8_t> rgb = frame_rgb(desc, n);
    const uint32_t w = desc.video.width, h = desc.video.height;
    const int q = desc.video.jpeg_quality;
    // jfif is plain compressor output, avi1 is the same picture rewritten with polarity 0, and
    // fields puts two half-height pictures in one chunk.
    switch (desc.video.mjpeg) {
        case MjpegKind::jfif:
            return jpeg_picture(rgb, w, h, 0, 1, q);
        case MjpegKind::avi1:
            return to_avi1(jpeg_picture(rgb, w, h, 0, 1, q), 0);
        case MjpegKind::fields: {
            // Bottom field first, as ffmpeg reads two-field frames.
            std::vector<uint8_t> out = to_avi1(jpeg_picture(rgb, w, h, 1, 2, q), 1);
            // The even-row picture, marked with polarity 2, is appended after the odd-row picture
            // marked 1.
            const std::vector<uint8_t> top = to_avi1(jpeg_picture(rgb, w, h, 0, 2, q), 2);
            out.insert(out.end(), top.begin(), top.end());
            return out;
        }
    }
    // Reached only for a kind outside the enumeration, and then gives an empty frame.
    return {};
}

// One DV frame (NTSC 720x480 or PAL 720x576) made by libdv's encoder.
std::vector<uint8_t> dv_frame(const AviDesc& desc, uint32_t n) {
    std::vector<uint8_t> rgb = frame_rgb(desc, n);
    // A new encoder is made for each frame; if creation fails, the frame is empty.
    dv_encoder_t* encoder = dv_encoder_new(0, 0, 0);
    if (encoder == nullptr) return {};
    // Height 576 selects PAL; any other height is encoded as NTSC.
    encoder->isPAL = desc.video.height == 576 ? 1 : 0;
    encoder->is16x9 = 0;
    encoder->vlc_encode_passes = 3;
    encoder->static_qno = 0;
    encoder->force_dct = DV_DCT_AUTO;
    // 144000 and 120000 bytes are the sizes of one PAL and one NTSC DV frame; the encoder writes
    // the frame into this buffer.
    std::vector<uint8_t> out(encoder->isPAL ? 144000 : 120000);
    uint8_t* planes[3] = {rgb.data(), nullptr, nullptr};
    dv_encode_full_frame(encoder, planes, e_dv_color_rgb, out.data());
    dv_encoder_free(encoder);
    return out;
}

}  // namespace

// White (255, 255, 255) gives Y = 16 + 219 = 235 and Cb = Cr = 128, because each chroma row of
// coefficients sums to zero; black gives 16, 128, 128.
void rgb_to_studio(int r, int g, int b, uint8_t& y, uint8_t& cb, uint8_t& cr) {
    y = round_byte(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
    cb = round_byte(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
    cr = round_byte(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
}

// The same planar layout serves as the encoder input in inter_coded.cpp.
std::vector<uint8_t> i420_frame(const AviDesc& desc, uint32_t n) {
    return planar_420(planes_of(desc, n), Layout::i420);
}

bool codes_frames(uint32_t compression) {
    return layout_of(compression) != Layout::none;
}

// Codes with no raw layout report 24, including Motion-JPEG, DV, MPEG-4, H.264 and unknown codes.
uint16_t coded_bit_count(uint32_t compression) {
    switch (layout_of(compression)) {
        case Layout::yuy2:
        case Layout::uyvy:
            return 16;
        case Layout::i420:
        case Layout::yv12:
        case Layout::nv12:
            return 12;
        case Layout::y800:
            return 8;
        default:
            return 24;
    }
}

std::vector<uint8_t> coded_frame(const AviDesc& desc, uint32_t n) {
    const Layout layout = layout_of(desc.video.compression);
    // Compressed layouts return before planes_of because they build their pictures from RGB
    // themselves; the inter-coded chunk is copied out of the shared cache into the returned
    // vector.
    if (layout == Layout::mjpeg) return mjpeg_frame(desc, n);
    if (layout == Layout::dv) return dv_frame(desc, n);
    if (layout == Layout::inter) return inter_coded_chunk(desc, n);
    const Planes p = planes_of(desc, n);
    switch (layout) {
        case Layout::yuy2:
        case Layout::uyvy:
            return packed_422(p, layout == Layout::uyvy);
        case Layout::i420:
        case Layout::yv12:
        case Layout::nv12:
            return planar_420(p, layout);
        case Layout::y800:
            return p.y;
        default:
            return {};
    }
}

}  // namespace avigen
