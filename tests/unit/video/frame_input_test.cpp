#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "video/chroma_subsampling.h"
#include "video/colour_conversion.h"
#include "video/frame_input.h"
#include "video/preview_placement.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

TEST(ColourConversion, RedPixelInBothArithmetics) {
    const YCbCr ref = rgb_to_ycbcr_reference(255, 0, 0);
    EXPECT_EQ(ref.y, 76);
    EXPECT_EQ(ref.cb, 84);
    EXPECT_EQ(ref.cr, 255);  // 258 clamped
    const YCbCr fast = rgb_to_ycbcr_fast_24(255, 0, 0);
    EXPECT_EQ(fast.y, 77);
    EXPECT_EQ(fast.cb, 84);
    EXPECT_EQ(fast.cr, 255);
    // White and black are full range.
    EXPECT_EQ(rgb_to_ycbcr_reference(255, 255, 255).y, 255);
    EXPECT_EQ(rgb_to_ycbcr_fast_24(0, 0, 0).y, 0);
    EXPECT_EQ(rgb_to_ycbcr_fast_16(0, 0, 0).cb, 128);
    // The 16-bit lanes round small negative sums to -1: s = -44*7 - 87*7 + 131*7 = 0 gives
    // 128, but a slightly blue-poor grey gives 127.
    EXPECT_EQ(rgb_to_ycbcr_fast_16(7, 7, 7).cb, 128);
    // s = -44 * 55 - 87 * 7 + 131 * 23 = -16: the lane rounds to -1 where (s + 128) >> 8 is 0.
    EXPECT_EQ(rgb_to_ycbcr_fast_16(55, 7, 23).cb, 127);
    EXPECT_EQ(rgb_to_ycbcr_fast_24(55, 7, 23).cb, 128);
}

TEST(ColourConversion, StudioRangeMatchesBt601) {
    // Worked values: Y = 16 + 219 (0.299 R + 0.587 G + 0.114 B) / 255, Cb and Cr = 128 +
    // 224 / 255 of the colour differences; grey stays at 128 exactly.
    struct Case {
        int r, g, b, y, cb, cr;
    };
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {255, 0, 0, 81, 90, 240},
        {0, 255, 0, 145, 54, 34},    {0, 0, 255, 41, 240, 110},      {128, 128, 128, 126, 128, 128},
        {255, 255, 0, 210, 16, 146}, {1, 1, 1, 17, 128, 128},
    };
    for (const Case& c : cases) {
        const YCbCr v = rgb_to_ycbcr_studio(c.r, c.g, c.b);
        EXPECT_EQ(v.y, c.y) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(v.cb, c.cb) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(v.cr, c.cr) << c.r << "," << c.g << "," << c.b;
    }
    // Every 16-, 24- and 32-bit path of a picture gives the per-pixel values, fast or not.
    for (const int depth : {8, 16, 24, 32}) {
        const int w = 37, h = 3, stride = (w * depth + 31) / 32 * 4;
        std::vector<uint8_t> pixels(static_cast<size_t>(stride * h));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 97 + 13);
        std::vector<uint8_t> palette(256 * 4);
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 31);
        DibPicture dib{w, h, depth, stride, palette, pixels};
        std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
        dib_to_rgb(dib, rgb);
        for (const bool fast : {false, true}) {
            std::vector<uint8_t> y(48 * 3), cb(48 * 3), cr(48 * 3);
            convert_picture(dib, {y.data(), cb.data(), cr.data(), 48, 3, 3},
                            fast ? Arithmetic::fixed : Arithmetic::reference, ColourRange::Studio);
            for (int t = 0; t < h; ++t) {
                for (int x = 0; x < 48; ++x) {
                    const size_t k = static_cast<size_t>(t * 48 + x);
                    if (x >= w) {  // padding on the right is black
                        ASSERT_EQ(y[k], 16);
                        ASSERT_EQ(cb[k], 128);
                        continue;
                    }
                    const uint8_t* p = &rgb[static_cast<size_t>((t * w + x) * 3)];
                    const YCbCr e = rgb_to_ycbcr_studio(p[0], p[1], p[2]);
                    ASSERT_EQ(y[k], e.y) << depth << " " << fast << " " << x;
                    ASSERT_EQ(cb[k], e.cb) << depth << " " << fast << " " << x;
                    ASSERT_EQ(cr[k], e.cr) << depth << " " << fast << " " << x;
                }
            }
        }
    }
}

TEST(ColourConversion, PaddingCroppingAndShortData) {
    // A 6x2 24-bit picture in an 8x2 coded picture: two blank columns on the right, so the
    // picture stays where horizontal_size (6) tells a decoder it is.
    const int w = 6, h = 2, stride = 20;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride * h), 255);  // white
    std::vector<uint8_t> y(16), cb(16), cr(16);
    DibPicture dib{w, h, 24, stride, {}, pixels};
    convert_picture(dib, {y.data(), cb.data(), cr.data(), 8, 2, 2}, Arithmetic::reference);
    EXPECT_EQ(y[0], 255);
    EXPECT_EQ(y[5], 255);
    EXPECT_EQ(y[6], 0);
    EXPECT_EQ(y[7], 0);
    EXPECT_EQ(cb[7], 128);
    convert_picture(dib, {y.data(), cb.data(), cr.data(), 8, 2, 2}, Arithmetic::reference,
                    ColourRange::Studio);
    EXPECT_EQ(y[0], 235);
    EXPECT_EQ(y[6], 16);  // studio black
    EXPECT_EQ(cb[6], 128);
    // Pixel data shorter than the rows: the missing row stays blank and nothing is read past it.
    std::vector<uint8_t> short_pixels(static_cast<size_t>(stride), 255);
    DibPicture cut{w, h, 24, stride, {}, short_pixels};
    convert_picture(cut, {y.data(), cb.data(), cr.data(), 8, 2, 2}, Arithmetic::fixed);
    EXPECT_EQ(y[1], 0);  // top row is stored last: missing
    EXPECT_EQ(y[8 + 1], 255);
    EXPECT_EQ(y[8 + 6], 0);
    // A picture wider than the coded width loses columns on the left (half) and right.
    std::vector<uint8_t> wide(static_cast<size_t>(12 * 1) + 0, 0);
    for (int x = 0; x < 4; ++x) wide[static_cast<size_t>(3 * x + 2)] = static_cast<uint8_t>(50 * x);
    DibPicture crop{4, 1, 24, 12, {}, wide};
    std::vector<uint8_t> y2(2), cb2(2), cr2(2);
    convert_picture(crop, {y2.data(), cb2.data(), cr2.data(), 2, 1, 1}, Arithmetic::reference);
    EXPECT_EQ(y2[0], rgb_to_ycbcr_reference(50, 0, 0).y);
    EXPECT_EQ(y2[1], rgb_to_ycbcr_reference(100, 0, 0).y);
}

TEST(ChromaSubsampling, FlatStaysFlatAndEdgesClamp) {
    const int w = 16, h = 4;
    std::vector<uint8_t> src(static_cast<size_t>(w * h), 90), half(static_cast<size_t>(w / 2 * h)),
        quarter(static_cast<size_t>(w / 2 * h / 2));
    for (auto f : {HorizontalFilter::phase_shifted, HorizontalFilter::co_sited}) {
        subsample_horizontal(src.data(), half.data(), w, h, f);
        for (uint8_t v : half) EXPECT_EQ(v, 90);
    }
    subsample_vertical(half.data(), quarter.data(), w / 2, h);
    for (uint8_t v : quarter) EXPECT_EQ(v, 90);
    // A step: the co-sited filter keeps the step's own sample; the phase-shifted one averages.
    std::vector<uint8_t> step(16, 0);
    for (int x = 8; x < 16; ++x) step[static_cast<size_t>(x)] = 200;
    std::vector<uint8_t> out(8);
    subsample_horizontal(step.data(), out.data(), 16, 1, HorizontalFilter::phase_shifted);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[7], 200);
    EXPECT_EQ(choose_horizontal_filter(false, Arithmetic::reference, 720),
              HorizontalFilter::co_sited);
    EXPECT_EQ(choose_horizontal_filter(false, Arithmetic::fixed, 16), HorizontalFilter::co_sited);
    EXPECT_EQ(choose_horizontal_filter(false, Arithmetic::fixed, 32),
              HorizontalFilter::phase_shifted);
    EXPECT_EQ(choose_horizontal_filter(true, Arithmetic::reference, 352),
              HorizontalFilter::phase_shifted);
}

// A source of solid frames whose grey level is the frame number; counts the decodes.
struct CountingSource {
    int width = 16, height = 16;
    uint32_t length = 100;
    std::map<uint32_t, int> decodes;
    std::vector<uint32_t> broken;
    std::vector<uint8_t> bytes;

    avi::FrameResult operator()(uint32_t n) {
        ++decodes[n];
        avi::FrameResult r;
        if (n >= length || std::find(broken.begin(), broken.end(), n) != broken.end()) {
            r.status = avi::ReadStatus::damaged;
            return r;
        }
        bytes.assign(40 + static_cast<size_t>(width * height * 3), static_cast<uint8_t>(n));
        r.status = avi::ReadStatus::ok;
        r.dib.bytes = bytes;
        r.dib.width = static_cast<uint32_t>(width);
        r.dib.height = static_cast<uint32_t>(height);
        r.dib.bit_count = 24;
        r.dib.stride = static_cast<uint32_t>(width * 3);
        return r;
    }
};

struct InputHarness {
    test::RecordingReporter reporter;
    CountingSource source;
    FrameInput input{reporter};
    InputRing ring;

    explicit InputHarness(float ratio, std::vector<uint32_t> broken = {}, uint32_t length = 100) {
        source.broken = std::move(broken);
        source.length = length;
        FrameInputConfig c;
        c.geometry = make_picture_geometry(16, 16, 1, true);
        c.vertical_size = 16;
        c.rate_ratio = ratio;
        c.source_length = source.length;
        c.colour_range = ColourRange::Full;  // luma = the source's grey level
        for (FrameStore& s : ring) s.allocate(c.geometry);
        input.configure(c, [this](uint32_t n) { return source(n); });
    }
    // Luma of picture p after fetching it: the grey level of the source frame shown.
    std::vector<int> run(int pictures) {
        std::vector<int> shown;
        input.fetch_first_pictures(ring);
        for (int p = 0; p < 3 && p < pictures; ++p) shown.push_back(luma_grey(p % 7));
        for (int p = 3; p < pictures; ++p) {
            input.fetch_next(ring);
            shown.push_back(luma_grey(p % 7));
        }
        return shown;
    }
    int luma_grey(int store) {
        const int v = ring[static_cast<size_t>(store)].planes[0][0];
        // Invert the luma of the grey level g: Y = trunc(256 g / 256) = g.
        return v;
    }
};

TEST(FrameInput, RepeatsFor15To2997) {
    InputHarness h(static_cast<float>(30000.0 / 1001.0) / 15.0f);
    const std::vector<int> shown = h.run(12);
    const std::vector<int> expected = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    EXPECT_EQ(shown, expected);
    for (uint32_t s = 0; s < 6; ++s) EXPECT_EQ(h.source.decodes[s], 1) << s;  // copied, not decoded
}

TEST(FrameInput, SkipsFor30To25) {
    InputHarness h(25.0f / 30.0f);
    const std::vector<int> shown = h.run(15);
    const std::vector<int> expected = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(h.source.decodes.count(5), 0u);
    EXPECT_EQ(h.source.decodes.count(11), 0u);
}

TEST(FrameInput, FailedDecodesAreReplaced) {
    // Frame 0 broken: frames 1, 2, ... are tried and the first good one stands in.
    InputHarness first(1.0f, {0, 1});
    std::vector<int> shown = first.run(4);
    EXPECT_EQ(shown[0], 2);
    // Two tries for picture 0, one stand-in for picture 1.
    EXPECT_EQ(first.input.failed_frame_reads(), 3);
    // A broken frame later on shows the last good frame.
    InputHarness later(1.0f, {5});
    shown = later.run(8);
    EXPECT_EQ(shown[5], 4);
    EXPECT_EQ(shown[6], 6);
    // Past the end of the source the last good frame repeats.
    InputHarness end(1.0f, {}, 3);
    shown = end.run(5);
    EXPECT_EQ(shown[3], 2);
    EXPECT_EQ(shown[4], 2);
    // Nothing decodes at all: the search ends at the source's end and the picture is blank.
    InputHarness none(1.0f, {}, 0);
    shown = none.run(3);
    EXPECT_EQ(shown[0], 0);
    for (const auto& [frame, count] : none.source.decodes) EXPECT_EQ(count, 1) << frame;
}

TEST(PreviewPlacement, FittingRules) {
    struct Case {
        int area_w, area_h, sw, sh;
        PreviewPlacement expected;
    };
    const Case cases[] = {
        {330, 250, 160, 120, {85, 65, 160, 120}},  // fits: centred at its own size
        {330, 250, 352, 120, {5, 65, 320, 109}},   // too wide: scaled to the width
        {330, 250, 160, 480, {120, 5, 80, 240}},   // too tall: scaled to the height
    };
    for (const Case& c : cases) {
        const PreviewPlacement p = compute_preview_placement(c.area_w, c.area_h, c.sw, c.sh);
        EXPECT_EQ(p.x, c.expected.x) << c.sw << "x" << c.sh;
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
    // Too big both ways: the picture shrinks until it keeps a margin.
    const PreviewPlacement big = compute_preview_placement(330, 250, 720, 576);
    EXPECT_GT(big.x, 10);
    EXPECT_GT(big.width, 0);
    EXPECT_LE(big.x + big.width, 330);
    EXPECT_LE(big.y + big.height, 250);
    // A degenerate area draws nothing.
    EXPECT_EQ(compute_preview_placement(8, 8, 720, 576).width, 0);
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// The filters as defined, one sample at a time with clamped indices.
int clamped_at(const std::vector<uint8_t>& v, int i) {
    return v[static_cast<size_t>(std::clamp(i, 0, static_cast<int>(v.size()) - 1))];
}
uint8_t phase_shifted_sample(const std::vector<uint8_t>& x, int j) {
    auto a = [&](int i) { return clamped_at(x, i); };
    const int v = 228 * (a(j) + a(j + 1)) + 70 * (a(j - 1) + a(j + 2)) -
                  37 * (a(j - 2) + a(j + 3)) - 21 * (a(j - 3) + a(j + 4)) +
                  11 * (a(j - 4) + a(j + 5)) + 5 * (a(j - 5) + a(j + 6)) + 256;
    return static_cast<uint8_t>(std::clamp(v >> 9, 0, 255));
}
uint8_t co_sited_sample(const std::vector<uint8_t>& x, int j) {
    auto a = [&](int i) { return clamped_at(x, i); };
    const int v = 22 * (a(j - 5) + a(j + 5)) - 52 * (a(j - 3) + a(j + 3)) +
                  159 * (a(j - 1) + a(j + 1)) + 256 * a(j) + 256;
    return static_cast<uint8_t>(std::clamp(v >> 9, 0, 255));
}

TEST(ChromaSubsampling, MatchesTheFilterDefinitionsAtEveryPosition) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (int w : {16, 18, 22, 32, 176, 720}) {
        std::vector<uint8_t> row(static_cast<size_t>(w));
        for (auto& v : row) v = next();
        std::vector<uint8_t> out(static_cast<size_t>(w / 2));
        subsample_horizontal(row.data(), out.data(), w, 1, HorizontalFilter::phase_shifted);
        for (int k = 0; k < w / 2; ++k)
            EXPECT_EQ(out[static_cast<size_t>(k)], phase_shifted_sample(row, 2 * k))
                << w << " " << k;
        subsample_horizontal(row.data(), out.data(), w, 1, HorizontalFilter::co_sited);
        for (int k = 0; k < w / 2; ++k)
            EXPECT_EQ(out[static_cast<size_t>(k)], co_sited_sample(row, 2 * k)) << w << " " << k;
        // Vertical: the same filter down a column.
        std::vector<uint8_t> column_plane(static_cast<size_t>(w) * 2);  // 2 wide, w high
        for (int i = 0; i < w; ++i)
            column_plane[static_cast<size_t>(2 * i)] = row[static_cast<size_t>(i)];
        std::vector<uint8_t> down(static_cast<size_t>(w));
        subsample_vertical(column_plane.data(), down.data(), 2, w);
        for (int k = 0; k < w / 2; ++k)
            EXPECT_EQ(down[static_cast<size_t>(2 * k)], phase_shifted_sample(row, 2 * k))
                << w << " " << k;
    }
}

TEST(ColourConversion, FastRowsMatchTheFastPixelArithmetic) {
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (int depth : {24, 32}) {
        const int w = 37, h = 3, bytes = depth / 8;
        const int stride = (w * bytes + 3) / 4 * 4;
        std::vector<uint8_t> pixels(static_cast<size_t>(stride * h));
        for (auto& v : pixels) v = next();
        pixels[0] = 0;  // an extreme pixel: pure red
        pixels[1] = 0;
        pixels[2] = 255;
        std::vector<uint8_t> y(static_cast<size_t>(w * h)), cb(y.size()), cr(y.size());
        DibPicture dib{w, h, depth, stride, {}, pixels};
        convert_picture(dib, {y.data(), cb.data(), cr.data(), w, h, h}, Arithmetic::fixed);
        for (int t = 0; t < h; ++t) {
            const uint8_t* row = pixels.data() + (h - 1 - t) * stride;
            for (int x = 0; x < w; ++x) {
                const YCbCr e =
                    rgb_to_ycbcr_fast_24(row[bytes * x + 2], row[bytes * x + 1], row[bytes * x]);
                const size_t i = static_cast<size_t>(t * w + x);
                ASSERT_EQ(y[i], e.y) << depth << " " << t << " " << x;
                ASSERT_EQ(cb[i], e.cb);
                ASSERT_EQ(cr[i], e.cr);
            }
        }
    }
}

}  // namespace
}  // namespace zentrova
