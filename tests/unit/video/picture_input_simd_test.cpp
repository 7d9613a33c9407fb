// The vector loops of the frame input against the scalar arithmetic, sample for sample:
// every 24-bit colour through the colour conversion, and random and extreme planes through
// the chroma filters, at widths that leave tails of every length.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "video/chroma_subsampling.h"
#include "video/colour_conversion.h"
#include "video/core/kernels.h"
#if defined(__x86_64__)
#include "video/x86/picture_input_avx2.h"
#endif

namespace zentrova {
namespace {

#if defined(__x86_64__)
// Both arithmetics of 24/32-bit sources: the full-range fast one and the studio range.
TEST(PictureInputSimd, ConversionOfEveryColourMatchesTheScalarArithmetic) {
    if (!level_at_most(CpuLevel::avx2, detected_cpu_level())) GTEST_SKIP() << "no AVX2";
    constexpr int kPixels = 65536;  // every green and blue for one red
    for (const bool studio : {false, true})
        for (int bytes : {3, 4}) {
            std::vector<uint8_t> row(static_cast<size_t>(kPixels) * bytes, 0xA5);
            std::vector<uint8_t> y(kPixels), cb(kPixels), cr(kPixels);
            for (int r = 0; r < 256; ++r) {
                for (int i = 0; i < kPixels; ++i) {
                    row[static_cast<size_t>(bytes * i)] = static_cast<uint8_t>(i & 255);  // blue
                    row[static_cast<size_t>(bytes * i + 1)] = static_cast<uint8_t>(i >> 8);
                    row[static_cast<size_t>(bytes * i + 2)] = static_cast<uint8_t>(r);
                }
                if (studio) {
                    // Half of a pixel group past the last whole one (black): the row ends
                    // with a group that overlaps the one before.
                    std::vector<uint8_t> whole(row);
                    whole.resize(row.size() + 16 * static_cast<size_t>(bytes), 0);
                    DibPicture dib{kPixels + 16, 1, 8 * bytes, (kPixels + 16) * bytes, {}, whole};
                    std::vector<uint8_t> y2(kPixels + 16), cb2(y2), cr2(y2);
                    convert_picture(dib, {y2.data(), cb2.data(), cr2.data(), kPixels + 16, 1, 1},
                                    Arithmetic::fixed, ColourRange::Studio, CpuLevel::avx2);
                    std::copy_n(y2.begin(), kPixels, y.begin());
                    std::copy_n(cb2.begin(), kPixels, cb.begin());
                    std::copy_n(cr2.begin(), kPixels, cr.begin());
                    for (int i = kPixels; i < kPixels + 16; ++i) {
                        const size_t k = static_cast<size_t>(i);
                        ASSERT_EQ(y2[k], 16);
                        ASSERT_EQ(cb2[k], 128);
                        ASSERT_EQ(cr2[k], 128);
                    }
                } else {
                    ASSERT_EQ(convert_row_fast_avx2(row.data(), bytes, kPixels, y.data(), cb.data(),
                                                    cr.data()),
                              kPixels);
                }
                for (int i = 0; i < kPixels; ++i) {
                    const YCbCr e = studio ? rgb_to_ycbcr_studio(r, i >> 8, i & 255)
                                           : rgb_to_ycbcr_fast_24(r, i >> 8, i & 255);
                    const size_t k = static_cast<size_t>(i);
                    if (y[k] != e.y || cb[k] != e.cb || cr[k] != e.cr) {
                        FAIL() << "studio " << studio << " bytes " << bytes << " rgb " << r << ","
                               << (i >> 8) << "," << (i & 255) << ": " << int{y[k]} << " "
                               << int{cb[k]} << " " << int{cr[k]};
                    }
                }
            }
        }
}

#endif

// Whole pictures with widths that are not multiples of 16, padded and cropped.
TEST(PictureInputSimd, ConvertPictureMatchesPerPixelArithmetic) {
    std::mt19937 rng(7);
    struct Case {
        int width, height, bit_count, coded_width, coded_height;
    };
    const Case cases[] = {{37, 9, 24, 48, 16}, {70, 5, 32, 48, 16}, {16, 3, 24, 16, 16},
                          {53, 4, 32, 64, 16}, {15, 2, 24, 32, 16}, {100, 3, 24, 80, 16}};
    for (const Case& c : cases) {
        const int stride = (c.width * c.bit_count + 31) / 32 * 4;
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * c.height);
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(rng());
        const DibPicture dib{c.width, c.height, c.bit_count, stride, {}, pixels};
        const size_t plane = static_cast<size_t>(c.coded_width) * c.coded_height;
        for (const ColourRange range : {ColourRange::Full, ColourRange::Studio}) {
            std::vector<uint8_t> y(plane), cb(plane), cr(plane);
            convert_picture(
                dib,
                {y.data(), cb.data(), cr.data(), c.coded_width, c.coded_height, c.coded_height},
                Arithmetic::fixed, range, CpuLevel::avx2);
            const int pad = 0;  // padding goes to the right
            const int crop = c.width > c.coded_width ? (c.width - c.coded_width) / 2 : 0;
            const int top = (c.coded_height - c.height) / 2;  // every case is shorter
            const int bytes = c.bit_count / 8;
            for (int t = 0; t < c.height; ++t) {
                const uint8_t* row = pixels.data() + static_cast<size_t>(c.height - 1 - t) * stride;
                for (int x = 0; x < std::min(c.width, c.coded_width); ++x) {
                    const uint8_t* p = row + bytes * (crop + x);
                    const YCbCr e = range == ColourRange::Studio
                                        ? rgb_to_ycbcr_studio(p[2], p[1], p[0])
                                        : rgb_to_ycbcr_fast_24(p[2], p[1], p[0]);
                    const size_t k = static_cast<size_t>((top + t) * c.coded_width + pad + x);
                    ASSERT_EQ(y[k], e.y) << c.width << " row " << t << " x " << x;
                    ASSERT_EQ(cb[k], e.cb) << c.width << " row " << t << " x " << x;
                    ASSERT_EQ(cr[k], e.cr) << c.width << " row " << t << " x " << x;
                }
            }
        }
    }
}

// A picture that fills the planes is written without blanking them first: the rows its
// pixel data lacks and an unknown depth must still come out blank, not keep old samples.
TEST(PictureInputSimd, FullSizePictureBlanksWhatItCannotRead) {
    constexpr int kSide = 16;
    const int stride = kSide * 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * 10, 200);  // 10 of 16 rows
    for (int bit_count : {24, 12}) {
        for (bool fast : {false, true}) {
            std::vector<uint8_t> y(kSide * kSide, 0x55), cb(y), cr(y);
            const DibPicture dib{kSide, kSide, bit_count, stride, {}, pixels};
            convert_picture(dib, {y.data(), cb.data(), cr.data(), kSide, kSide, kSide},
                            fast ? Arithmetic::fixed : Arithmetic::reference, ColourRange::Full,
                            CpuLevel::avx2);
            // Stored rows run bottom-up, so the missing ones are the top six picture rows.
            const int first_written = bit_count == 24 ? 6 : kSide;
            for (int t = 0; t < kSide; ++t) {
                const size_t k = static_cast<size_t>(t * kSide + 5);
                const YCbCr e = t < first_written ? YCbCr{0, 128, 128}
                                : fast            ? rgb_to_ycbcr_fast_24(200, 200, 200)
                                                  : rgb_to_ycbcr_reference(200, 200, 200);
                EXPECT_EQ(y[k], e.y) << bit_count << " row " << t;
                EXPECT_EQ(cb[k], e.cb) << bit_count << " row " << t;
                EXPECT_EQ(cr[k], e.cr) << bit_count << " row " << t;
            }
        }
    }
}

// Random planes, and planes of alternating 0 and 255 that drive the filters into clipping.
TEST(PictureInputSimd, ChromaFiltersMatchTheScalarLoops) {
    std::mt19937 rng(11);
    for (int w : {16, 22, 38, 40, 46, 70, 72, 360}) {
        for (int h : {2, 8, 14, 30}) {
            for (int pattern = 0; pattern < 3; ++pattern) {
                std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
                for (size_t i = 0; i < plane.size(); ++i) {
                    plane[i] = pattern == 0   ? static_cast<uint8_t>(rng())
                               : pattern == 1 ? static_cast<uint8_t>((i & 1) ? 255 : 0)
                                              : static_cast<uint8_t>(((i / w) & 1) ? 255 : 0);
                }
                std::vector<uint8_t> scalar(plane.size()), simd(plane.size());
                subsample_horizontal(plane.data(), scalar.data(), w, h,
                                     HorizontalFilter::phase_shifted, CpuLevel::c);
                subsample_horizontal(plane.data(), simd.data(), w, h,
                                     HorizontalFilter::phase_shifted, CpuLevel::avx2);
                ASSERT_EQ(scalar, simd) << "horizontal " << w << "x" << h << " " << pattern;
                subsample_vertical(plane.data(), scalar.data(), w, h, CpuLevel::c);
                subsample_vertical(plane.data(), simd.data(), w, h, CpuLevel::avx2);
                ASSERT_EQ(scalar, simd) << "vertical " << w << "x" << h << " " << pattern;
            }
        }
    }
}

}  // namespace
}  // namespace zentrova
