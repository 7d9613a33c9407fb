// Raw YUV frames to 24-bit bottom-up pictures: every layout against a colour reference made
// independently here, odd sizes, the grey ramp through the encoder's own conversion back,
// and frames too short to hold a picture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/raw_yuv_decoder.h"
#include "decode/video_decoder.h"
#include "video/colour_conversion.h"

namespace zentrova::decode {
namespace {

// A test picture in studio-range planes: luma varies per pixel, colour per 2x2 block (so the
// expected colour does not depend on how the decoder spreads chroma).
struct Picture {
    uint32_t w, h;
    std::vector<uint8_t> y, cb, cr;  // full resolution
    uint8_t Y(uint32_t x, uint32_t r) const { return y[r * w + x]; }
    uint8_t U(uint32_t x, uint32_t r) const { return cb[r * w + x]; }
    uint8_t V(uint32_t x, uint32_t r) const { return cr[r * w + x]; }
};

Picture make_picture(uint32_t w, uint32_t h, bool grey) {
    Picture p{w, h, {}, {}, {}};
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t x = 0; x < w; ++x) {
            p.y.push_back(static_cast<uint8_t>(16 + (x * 37 + r * 23) % 220));
            const uint32_t block = (x / 2) * 7 + (r / 2) * 13;
            p.cb.push_back(grey ? 128 : static_cast<uint8_t>(16 + (block * 29) % 225));
            p.cr.push_back(grey ? 128 : static_cast<uint8_t>(16 + (block * 53 + 100) % 225));
        }
    }
    return p;
}

std::vector<uint8_t> store(const Picture& p, const std::string& code) {
    std::vector<uint8_t> out;
    const uint32_t cw = (p.w + 1) / 2, ch = (p.h + 1) / 2;
    if (code == "YUY2" || code == "YUYV" || code == "UYVY" || code == "YVYU") {
        for (uint32_t r = 0; r < p.h; ++r) {
            for (uint32_t k = 0; k < cw; ++k) {
                const uint32_t x = 2 * k;
                const uint8_t y0 = p.Y(x, r), y1 = x + 1 < p.w ? p.Y(x + 1, r) : 0;
                const uint8_t u = p.U(x, r), v = p.V(x, r);
                if (code == "UYVY")
                    out.insert(out.end(), {u, y0, v, y1});
                else if (code == "YVYU")
                    out.insert(out.end(), {y0, v, y1, u});
                else
                    out.insert(out.end(), {y0, u, y1, v});
            }
        }
        return out;
    }
    out = p.y;
    if (code == "Y800" || code == "GREY") return out;
    std::vector<uint8_t> u, v;
    for (uint32_t r = 0; r < ch; ++r) {
        for (uint32_t k = 0; k < cw; ++k) {
            u.push_back(p.U(2 * k, 2 * r));
            v.push_back(p.V(2 * k, 2 * r));
        }
    }
    if (code == "NV12" || code == "NV21") {
        for (size_t i = 0; i < u.size(); ++i) {
            out.push_back(code == "NV12" ? u[i] : v[i]);
            out.push_back(code == "NV12" ? v[i] : u[i]);
        }
    } else {
        const bool yv12 = code == "YV12";
        out.insert(out.end(), (yv12 ? v : u).begin(), (yv12 ? v : u).end());
        out.insert(out.end(), (yv12 ? u : v).begin(), (yv12 ? u : v).end());
    }
    return out;
}

uint32_t code(const std::string& s) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// The textbook BT.601 studio-range inverse, in floating point.
void reference_rgb(int y, int cb, int cr, double rgb[3]) {
    const double l = (y - 16) * 255.0 / 219.0;
    const double u = (cb - 128) * 255.0 / 224.0, v = (cr - 128) * 255.0 / 224.0;
    rgb[0] = l + 1.402 * v;
    rgb[1] = l - 0.344136 * u - 0.714136 * v;
    rgb[2] = l + 1.772 * u;
}

struct Decoded {
    DecodeResult result;
    std::vector<uint8_t> pixels;
    size_t stride = 0;
};

Decoded decode_frame(const std::string& c, uint32_t w, uint32_t h,
                     const std::vector<uint8_t>& frame) {
    DecoderChoice choice = choose_video_decoder({code(c), w, h, 16});
    Decoded d;
    if (!choice.decoder) {
        d.result = DecodeResult::failure(choice.refusal);
        return d;
    }
    d.stride = (w * 3 + 3) & ~3u;
    d.pixels.assign(d.stride * h, 0xAA);
    d.result = choice.decoder->decode(frame, {d.pixels.data(), d.stride});
    return d;
}

struct LayoutCase {
    const char* code;
    uint32_t w, h;
};

class RawYuvLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RawYuvLayouts, DecodesToTheReferenceColours) {
    const LayoutCase& c = GetParam();
    const std::string name = c.code;
    const bool luma_only = name == "Y800" || name == "GREY";
    const Picture p = make_picture(c.w, c.h, luma_only);
    const std::vector<uint8_t> frame = store(p, name);
    DecoderChoice choice = choose_video_decoder({code(name), c.w, c.h, 16});
    ASSERT_TRUE(choice.decoder) << choice.refusal;
    EXPECT_EQ(choice.decoder->minimum_frame_bytes(), frame.size());
    const Decoded d = decode_frame(name, c.w, c.h, frame);
    ASSERT_TRUE(d.result.ok) << d.result.message;
    int worst = 0;
    for (uint32_t r = 0; r < c.h; ++r) {
        const uint8_t* row = d.pixels.data() + (c.h - 1 - r) * d.stride;  // bottom-up
        for (uint32_t x = 0; x < c.w; ++x) {
            double rgb[3];
            reference_rgb(p.Y(x, r), p.U(x, r), p.V(x, r), rgb);
            for (int k = 0; k < 3; ++k) {
                const double want = std::clamp(std::round(rgb[k]), 0.0, 255.0);
                const int got = row[3 * x + 2 - k];  // stored blue, green, red
                worst = std::max(worst, static_cast<int>(std::abs(got - want)));
            }
        }
        // Padding bytes past the picture are the caller's.
        for (size_t i = 3 * c.w; i < d.stride; ++i) EXPECT_EQ(row[i], 0xAA);
    }
    EXPECT_LE(worst, 1) << name << " " << c.w << "x" << c.h;
}

// Asked for Y'CbCr, every layout describes its samples as planes: the same luma and chroma
// the picture was stored with, and no RGB written. Odd sizes come as RGB.
TEST_P(RawYuvLayouts, DescribesItsPlanesWhenAskedForYuv) {
    const LayoutCase& c = GetParam();
    const std::string name = c.code;
    const bool luma_only = name == "Y800" || name == "GREY";
    const bool packed = name == "YUY2" || name == "YUYV" || name == "UYVY" || name == "YVYU";
    const Picture p = make_picture(c.w, c.h, luma_only);
    DecoderChoice choice = choose_video_decoder({code(name), c.w, c.h, 16});
    ASSERT_TRUE(choice.decoder) << choice.refusal;
    const size_t stride = (c.w * 3 + 3) & ~3u;
    std::vector<uint8_t> pixels(stride * c.h, 0xAA);
    YuvPicture yuv;
    const std::vector<uint8_t> frame = store(p, name);  // planar frames are described in place
    ASSERT_TRUE(choice.decoder->decode(frame, {pixels.data(), stride, &yuv}).ok);
    const bool even = c.w % 2 == 0 && (packed || luma_only || c.h % 2 == 0);
    ASSERT_EQ(yuv.valid, even) << name;
    if (!even) {
        EXPECT_NE(pixels[0], 0xAA) << "an odd size still decodes to RGB";
        return;
    }
    EXPECT_EQ(pixels, std::vector<uint8_t>(stride * c.h, 0xAA)) << "RGB left alone";
    EXPECT_EQ(yuv.width, c.w);
    EXPECT_EQ(yuv.height, c.h);
    EXPECT_FALSE(yuv.full_range);
    for (uint32_t r = 0; r < c.h; ++r)
        for (uint32_t x = 0; x < c.w; ++x)
            ASSERT_EQ(yuv.planes[0][r * yuv.strides[0] + x], p.Y(x, r)) << name << x << "," << r;
    if (luma_only) {
        EXPECT_EQ(yuv.planes[1], nullptr);
        return;
    }
    EXPECT_EQ(yuv.chroma_shift_x, 1);
    EXPECT_EQ(yuv.chroma_shift_y, packed ? 0 : 1);
    for (uint32_t r = 0; r < (c.h >> yuv.chroma_shift_y); ++r) {
        for (uint32_t k = 0; k < c.w / 2; ++k) {
            const uint32_t row = r << yuv.chroma_shift_y;
            ASSERT_EQ(yuv.planes[1][r * yuv.strides[1] + k], p.U(2 * k, row)) << name;
            ASSERT_EQ(yuv.planes[2][r * yuv.strides[2] + k], p.V(2 * k, row)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RawYuvLayouts,
                         ::testing::Values(LayoutCase{"YUY2", 16, 8}, LayoutCase{"YUYV", 16, 8},
                                           LayoutCase{"UYVY", 16, 8}, LayoutCase{"YVYU", 16, 8},
                                           LayoutCase{"I420", 16, 8}, LayoutCase{"IYUV", 16, 8},
                                           LayoutCase{"YV12", 16, 8}, LayoutCase{"NV12", 16, 8},
                                           LayoutCase{"NV21", 16, 8}, LayoutCase{"Y800", 16, 8},
                                           LayoutCase{"GREY", 16, 8},
                                           // Odd sizes: the last chroma sample covers one pixel.
                                           LayoutCase{"YUY2", 7, 5}, LayoutCase{"UYVY", 7, 5},
                                           LayoutCase{"I420", 7, 5}, LayoutCase{"YV12", 7, 5},
                                           LayoutCase{"NV12", 7, 5}, LayoutCase{"Y800", 7, 5},
                                           LayoutCase{"I420", 1, 1}, LayoutCase{"YUY2", 1, 3}),
                         [](const auto& param_info) {
                             return std::string(param_info.param.code) + "_" +
                                    std::to_string(param_info.param.w) + "x" +
                                    std::to_string(param_info.param.h);
                         });

TEST(RawYuv, GreyRampSurvivesTheEncodersConversionExactly) {
    // Every studio luma level through the decoder and back through the encoder's RGB to
    // YCbCr conversion.
    std::vector<uint8_t> frame;
    for (int y = 16; y <= 235; ++y) frame.insert(frame.end(), {static_cast<uint8_t>(y), 128});
    const uint32_t w = static_cast<uint32_t>(frame.size() / 2);
    const Decoded d = decode_frame("YUY2", w, 1, frame);
    ASSERT_TRUE(d.result.ok) << d.result.message;
    for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* px = d.pixels.data() + 3 * x;
        EXPECT_EQ(px[0], px[1]);
        EXPECT_EQ(px[1], px[2]);
        const YCbCr back = rgb_to_ycbcr_studio(px[2], px[1], px[0]);
        EXPECT_EQ(back.y, 16 + x) << "luma " << 16 + x << " became RGB " << int(px[0]);
        EXPECT_EQ(back.cb, 128);
        EXPECT_EQ(back.cr, 128);
    }
    // The ends of the range are black and white.
    EXPECT_EQ(d.pixels[0], 0);
    EXPECT_EQ(d.pixels[3 * (w - 1)], 255);
}

TEST(RawYuv, ShortFramesAreRefusedWithTheSizeNeeded) {
    for (const char* c : {"YUY2", "I420", "NV12", "Y800"}) {
        const Picture p = make_picture(10, 6, false);
        std::vector<uint8_t> frame = store(p, c);
        const size_t needed = frame.size();
        for (size_t keep : {size_t{0}, size_t{1}, needed / 2, needed - 1}) {
            frame.resize(keep);
            const Decoded d = decode_frame(c, 10, 6, frame);
            EXPECT_FALSE(d.result.ok) << c << " " << keep;
            EXPECT_NE(d.result.message.find("needs " + std::to_string(needed)), std::string::npos)
                << d.result.message;
        }
    }
}

TEST(RawYuv, LumaOnlyRowsPaddedToFourBytesAreRead) {
    // 6 pixels a row stored in 8 bytes, as a DIB-minded writer does.
    std::vector<uint8_t> frame;
    for (uint8_t r = 0; r < 3; ++r) {
        for (uint8_t x = 0; x < 6; ++x) frame.push_back(static_cast<uint8_t>(16 + 30 * r + x));
        frame.insert(frame.end(), {0, 0});
    }
    const Decoded d = decode_frame("Y800", 6, 3, frame);
    ASSERT_TRUE(d.result.ok) << d.result.message;
    // Top row (luma 16..21) is the last row in memory; its first pixel is black.
    EXPECT_EQ(d.pixels[2 * d.stride], 0);
    // Bottom row starts at luma 76.
    EXPECT_EQ(d.pixels[0], static_cast<uint8_t>(std::lround((76 - 16) * 255.0 / 219.0)));
}

TEST(VideoDecoderChoice, NamesTheDecoderOrTheMissingOne) {
    EXPECT_EQ(choose_video_decoder({code("YUY2"), 8, 8, 16}).decoder->name(),
              "raw YUV 4:2:2 'YUY2'");
    EXPECT_EQ(choose_video_decoder({code("NV12"), 8, 8, 12}).decoder->name(),
              "raw YUV 4:2:0 'NV12'");
    EXPECT_EQ(choose_video_decoder({code("MJPG"), 8, 8, 24}).decoder->name(),
              "Motion-JPEG 'MJPG' (libjpeg-turbo)");
    const DecoderChoice none = choose_video_decoder({code("cvid"), 8, 8, 24});
    EXPECT_FALSE(none.decoder);
    EXPECT_EQ(none.refusal,
              "pictures coded as 'cvid' need a decompressor this program does not have");
}

}  // namespace
}  // namespace zentrova::decode
