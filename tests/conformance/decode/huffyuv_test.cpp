// HuffYUV is lossless: the reader's pictures must equal ffmpeg's own decode of the same file
// byte for byte, for each prediction and each stored kind. ffmpeg writes the test inputs at
// test time (a HuffYUV file is an input, never our output); two-pass files carry three
// different code tables, so a table taken for another shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avi/avi_file.h"
#include "decode/studio_rgb.h"
#include "support/process_scratch_dir.h"
#include "support/shell_command.h"

namespace zentrova::testing {
namespace {

using avi::AviFile;

struct HuffyuvCase {
    const char* name;
    const char* pix_fmt;  // yuv422p (YUY2), rgb24 or bgra (RGB32)
    const char* pred;     // left, plane (gradient) or median
    int width, height;
    bool interlaced = false;  // coded field-wise (rows predicted from two above)
    bool two_pass = true;     // tables from the picture's statistics, different per channel
    // The interlace flags cleared after writing: the reader must take the coding from the
    // height (over 288 rows is interlaced).
    bool unstated = false;
};

constexpr int kFrames = 3;

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Clears the interlace flags in the video format's extra bytes.
void clear_interlace_flags(const std::string& path) {
    std::vector<uint8_t> bytes = read_file(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t strf = text.find("strf", text.find("vids"));
    ASSERT_NE(strf, std::string::npos);
    bytes[strf + 8 + 40 + 2] &= 0xCF;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string write_source(const HuffyuvCase& c, const std::string& dir) {
    const std::string path = dir + "/" + c.name + ".avi";
    // Noise over the test card gives every code length some use. The card comes in even
    // sizes only: odd ones are cut from the next even size once in the stored kind, so the
    // cut is not rounded to a chroma grid.
    const std::string size = std::to_string(c.width) + ":" + std::to_string(c.height);
    const std::string input =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.width + 1) +
        "x" + std::to_string(c.height + 1) +
        ":rate=25 -vf noise=alls=12:allf=t,format=" + c.pix_fmt + ",crop=" + size +
        ":0:0 -frames:v " + std::to_string(kFrames) + (c.interlaced ? " -flags +ilme" : "") +
        " -c:v huffyuv -pred " + c.pred + " -pix_fmt " + c.pix_fmt;
    if (c.two_pass) {
        const std::string log = dir + "/" + c.name + "_pass";
        const CommandOutput first =
            run_command(input + " -pass 1 -passlogfile " + log + " -f null -");
        EXPECT_EQ(first.status, 0) << first.text;
        const CommandOutput second =
            run_command(input + " -pass 2 -passlogfile " + log + " " + path);
        EXPECT_EQ(second.status, 0) << second.text;
    } else {
        const CommandOutput one = run_command(input + " " + path);
        EXPECT_EQ(one.status, 0) << one.text;
    }
    if (c.unstated) clear_interlace_flags(path);
    return path;
}

class HuffyuvSource : public ::testing::TestWithParam<HuffyuvCase> {};

TEST_P(HuffyuvSource, EqualsFfmpegsDecode) {
    const HuffyuvCase& c = GetParam();
    const std::string dir = process_scratch_dir("zentrova_huffyuv").string();
    const std::string src = write_source(c, dir);
    const bool yuv = std::string(c.pix_fmt) == "yuv422p";
    const std::string raw = dir + "/" + c.name + ".raw";
    const CommandOutput ref =
        run_command("ffmpeg -nostdin -v error -y -i " + src + " -f rawvideo -pix_fmt " +
                    (yuv ? "yuv422p " : "bgr24 ") + raw);
    ASSERT_EQ(ref.status, 0) << ref.text;
    const std::vector<uint8_t> expected = read_file(raw);
    const size_t w = static_cast<size_t>(c.width), h = static_cast<size_t>(c.height);
    const size_t frame_bytes = yuv ? w * h * 2 : w * h * 3;
    ASSERT_EQ(expected.size(), frame_bytes * kFrames);

    auto opened = AviFile::open(src);
    ASSERT_TRUE(opened) << opened.error;
    AviFile& avi = *opened.file;
    ASSERT_TRUE(avi.video_format(0)->decodable) << avi.video_format(0)->decoder_name;
    const std::string name = avi.video_format(0)->decoder_name;
    EXPECT_EQ(name.find(", interlaced") != std::string::npos, c.interlaced) << name;
    if (yuv) avi.set_yuv_output(0, true);
    for (uint32_t n = 0; n < kFrames; ++n) {
        const avi::FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        const uint8_t* want = expected.data() + n * frame_bytes;
        size_t wrong = 0;
        if (yuv) {
            ASSERT_NE(f.yuv, nullptr);
            ASSERT_EQ(f.yuv->chroma_shift_x, 1);
            ASSERT_EQ(f.yuv->chroma_shift_y, 0);
            const size_t sizes[3] = {w, w / 2, w / 2};
            for (int p = 0; p < 3; ++p) {
                for (size_t row = 0; row < h; ++row) {
                    const uint8_t* got = f.yuv->planes[p] + row * f.yuv->strides[p];
                    for (size_t x = 0; x < sizes[p]; ++x)
                        wrong += got[x] != want[row * sizes[p] + x];
                }
                want += sizes[p] * h;
            }
        } else {
            ASSERT_EQ(f.yuv, nullptr);
            const auto px = f.dib.pixels();
            for (size_t row = 0; row < h; ++row) {
                const uint8_t* got = px.data() + (h - 1 - row) * f.dib.stride;
                for (size_t i = 0; i < 3 * w; ++i) wrong += got[i] != want[row * 3 * w + i];
            }
        }
        EXPECT_EQ(wrong, 0u) << c.name << " frame " << n;
    }
    if (yuv) {
        // Asked for RGB, the same picture comes through the studio-range conversion, top row
        // last as a DIB stores it.
        avi.set_yuv_output(0, false);
        const avi::FrameResult f = avi.read_frame(0, 0);
        ASSERT_TRUE(f.ok()) << f.message;
        ASSERT_EQ(f.yuv, nullptr);
        const uint8_t *y = expected.data(), *cb = y + w * h, *cr = cb + w * h / 2;
        size_t wrong = 0;
        for (size_t row = 0; row < h; ++row) {
            const uint8_t* got = f.dib.pixels().data() + (h - 1 - row) * f.dib.stride;
            for (size_t x = 0; x < w; ++x) {
                uint8_t bgr[3];
                const size_t ci = row * w / 2 + x / 2;
                decode::studio_to_bgr(y[row * w + x], cb[ci], cr[ci], bgr);
                for (int k = 0; k < 3; ++k) wrong += got[3 * x + k] != bgr[k];
            }
        }
        EXPECT_EQ(wrong, 0u) << c.name << " as RGB";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HuffyuvSource,
    ::testing::Values(
        HuffyuvCase{"yuy2_left", "yuv422p", "left", 160, 120},
        HuffyuvCase{"yuy2_gradient", "yuv422p", "plane", 160, 120},
        HuffyuvCase{"yuy2_median", "yuv422p", "median", 160, 120},
        HuffyuvCase{"yuy2_median_fixed_tables", "yuv422p", "median", 160, 120, false, false},
        HuffyuvCase{"yuy2_median_interlaced", "yuv422p", "median", 176, 480, true},
        HuffyuvCase{"yuy2_gradient_interlaced", "yuv422p", "plane", 176, 576, true},
        HuffyuvCase{"yuy2_median_interlaced_by_height", "yuv422p", "median", 176, 576, true, true,
                    true},
        HuffyuvCase{"yuy2_median_progressive_576", "yuv422p", "median", 176, 576},
        HuffyuvCase{"rgb24_left", "rgb24", "left", 160, 120},
        HuffyuvCase{"rgb24_gradient", "rgb24", "plane", 160, 120},
        HuffyuvCase{"rgb24_gradient_odd_width", "rgb24", "plane", 161, 121},
        HuffyuvCase{"rgb24_gradient_interlaced", "rgb24", "plane", 162, 576, true},
        HuffyuvCase{"rgb32_left", "bgra", "left", 160, 120},
        HuffyuvCase{"rgb32_gradient", "bgra", "plane", 160, 120},
        HuffyuvCase{"rgb32_gradient_odd_width_interlaced", "bgra", "plane", 163, 480, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A file whose format holds no code tables (HuffYUV 1.x relied on tables built into its
// codec): probe names the file and says why it cannot be taken.
TEST(HuffyuvWithoutTables, ProbeSaysWhy) {
    const std::string dir = process_scratch_dir("zentrova_huffyuv").string();
    const std::string path = dir + "/no_tables.avi";
    const CommandOutput coded = run_command(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 "
        "-frames:v 2 -c:v huffyuv -pix_fmt yuv422p " +
        path);
    ASSERT_EQ(coded.status, 0) << coded.text;
    // The format keeps its 40-byte header; the bytes after it become a 'JUNK' chunk, so every
    // list around it keeps its size.
    std::vector<uint8_t> bytes = read_file(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t strf = text.find("strf", text.find("vids"));
    ASSERT_NE(strf, std::string::npos);
    const uint32_t size = bytes[strf + 4] | bytes[strf + 5] << 8;
    ASSERT_GE(size, 48u);
    const uint32_t junk = size - 48;
    const uint8_t header[12] = {40,
                                0,
                                0,
                                0,
                                'J',
                                'U',
                                'N',
                                'K',
                                static_cast<uint8_t>(junk),
                                static_cast<uint8_t>(junk >> 8),
                                0,
                                0};
    std::copy(header, header + 4, bytes.begin() + static_cast<std::ptrdiff_t>(strf + 4));
    bytes[strf + 8] = 40;  // biSize: the header alone
    bytes[strf + 9] = 0;
    std::copy(header + 4, header + 12, bytes.begin() + static_cast<std::ptrdiff_t>(strf + 48));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    const CommandOutput probe = run_command(std::string(ZENTROVA_CLI_PATH) + " probe " + path);
    EXPECT_NE(probe.status, 0) << probe.text;
    EXPECT_NE(probe.text.find(path), std::string::npos) << probe.text;
    EXPECT_NE(probe.text.find("HuffYUV 1.x files without their tables are not supported"),
              std::string::npos)
        << probe.text;
}

}  // namespace
}  // namespace zentrova::testing
