// Coded AVI streams through the reader: avigen writes YUV and Motion-JPEG frames from its
// RGB test picture; the reader's decoder must give that picture back. Damaged and hostile
// frames give a clear refusal and never a crash.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "avi/avi_file.h"
#include "avigen/avi_writer.h"
#include "avigen/coded_frames.h"
#include "avigen/test_content.h"
#include "decode/video_decoder.h"

namespace zentrova {
namespace {

using avi::AviFile;
using avi::FrameResult;
using avi::ReadStatus;

// A temporary directory per test, named from the suite, the test and the process id. It is removed
// with everything in it when the object goes out of scope.
class Scratch {
  public:
    Scratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Parameterised test names contain '/', which would otherwise make a nested path.
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id keeps simultaneous runs of the same test from sharing a directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("zentrova_decode_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() {
        // The error_code overload of remove_all reports failure instead of throwing, so cleanup
        // cannot throw from the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const avigen::AviDesc& d) const {
        const std::string path = (dir_ / name).string();
        const avigen::WriteResult r = avigen::write_avi(d, path);
        // A failed write fails the test but still returns the path, so the open that follows
        // reports its own error too.
        EXPECT_TRUE(r.ok) << r.error;
        return path;
    }

  private:
    std::filesystem::path dir_;
};

// Packs the first four characters into a little-endian four-character code with the first
// character in the low byte: "YUY2" gives 0x32595559. The string needs at least four characters.
uint32_t code(const std::string& s) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Largest difference and PSNR between a delivered DIB and a top-down RGB picture.
struct Difference {
    // Largest absolute difference of any one channel, on the 0 to 255 scale.
    int worst = 0;
    double psnr = 0;
};
// The delivered DIB is read as 24-bit. Every channel of every pixel adds to worst and to the
// squared-error sum.
Difference compare(const FrameResult& f, const std::vector<uint8_t>& rgb) {
    Difference d;
    double sum = 0;
    const auto px = f.dib.pixels();
    for (uint32_t r = 0; r < f.dib.height; ++r) {
        // Delivered DIBs are bottom-up, so picture row r is stored row height-1-r. The stride
        // steps over row padding.
        const uint8_t* row = px.data() + (f.dib.height - 1 - r) * f.dib.stride;
        for (uint32_t x = 0; x < f.dib.width; ++x) {
            for (int k = 0; k < 3; ++k) {
                // DIB pixels are blue, green, red, so channel k of the source (k = 0 is red) is
                // byte 2-k of the pixel.
                const int e = row[3 * x + 2 - k] - rgb[(r * f.dib.width + x) * 3 + k];
                d.worst = std::max(d.worst, std::abs(e));
                sum += e * e;
            }
        }
    }
    const double mse = sum / (3.0 * f.dib.width * f.dib.height);
    // An exact match scores 99 instead of dividing by zero. Otherwise an MSE of 6.5 gives 10 *
    // log10(65025 / 6.5), about 40 dB.
    d.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

// The picture a luma-only file shows: the studio luma of the source, as grey.
std::vector<uint8_t> grey_of(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        uint8_t y, cb, cr;
        avigen::rgb_to_studio(rgb[i], rgb[i + 1], rgb[i + 2], y, cb, cr);
        const auto v =
            static_cast<uint8_t>(std::clamp(std::lround((y - 16) * 255.0 / 219.0), 0L, 255L));
        out[i] = out[i + 1] = out[i + 2] = v;
    }
    return out;
}

class CodedYuvFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(CodedYuvFiles, ReaderDeliversTheSourceColours) {
    // Still colour bars 20 pixels wide: chroma subsampling loses nothing, so every pixel must
    // come back within the rounding of two colour conversions.
    Scratch dir;
    avigen::AviDesc d;
    d.video.width = 160;
    d.video.height = 120;
    d.video.frames = 3;
    d.video.picture = avigen::PictureKind::bars;
    d.video.compression = code(GetParam());
    auto opened = AviFile::open(dir.write("yuv.avi", d));
    ASSERT_TRUE(opened) << opened.error;
    AviFile& avi = *opened.file;
    ASSERT_TRUE(avi.video_format(0)->decodable);
    // The decoder's name must mention the four-character code under test.
    EXPECT_NE(avi.video_format(0)->decoder_name.find(GetParam()), std::string::npos);
    for (uint32_t n = 0; n < 3; ++n) {
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        EXPECT_EQ(f.dib.bit_count, 24);
        EXPECT_EQ(f.dib.width, 160u);
        EXPECT_EQ(f.dib.height, 120u);
        const std::vector<uint8_t> rgb = avigen::frame_rgb(d, n);
        // Y800 carries luma only, so its expected picture is the source converted to grey.
        const bool grey = std::string(GetParam()) == "Y800";
        const Difference diff = compare(f, grey ? grey_of(rgb) : rgb);
        // Each channel may be off by at most 2.
        EXPECT_LE(diff.worst, 2) << GetParam() << " frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CodedYuvFiles,
                         ::testing::Values("YUY2", "UYVY", "I420", "YV12", "NV12", "Y800"));

struct MjpegCase {
    const char* name;
    avigen::MjpegKind kind;
    uint32_t w, h;
    int quality;
    double floor_db;  // measured figure less about 3 dB
};

class CodedMjpegFiles : public ::testing::TestWithParam<MjpegCase> {};

TEST_P(CodedMjpegFiles, ReaderDeliversTheSourcePicture) {
    const MjpegCase& c = GetParam();
    Scratch dir;
    avigen::AviDesc d;
    d.video.width = c.w;
    d.video.height = c.h;
    d.video.frames = 4;
    d.video.compression = code("MJPG");
    d.video.mjpeg = c.kind;
    d.video.jpeg_quality = c.quality;
    auto opened = AviFile::open(dir.write("mjpg.avi", d));
    ASSERT_TRUE(opened) << opened.error;
    AviFile& avi = *opened.file;
    // Every Motion-JPEG kind, including field pairs, is expected to share one decoder name.
    EXPECT_EQ(avi.video_format(0)->decoder_name, "Motion-JPEG 'MJPG' (libjpeg-turbo)");
    for (uint32_t n = 0; n < 4; ++n) {
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        const Difference diff = compare(f, avigen::frame_rgb(d, n));
        // JPEG loses detail, so each frame is held to a PSNR floor rather than an exact match.
        EXPECT_GT(diff.psnr, c.floor_db) << c.name << " frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CodedMjpegFiles,
    // Floors are the lowest measured frame less about 3 dB (the moving picture's sharp
    // colour edges lose to 4:2:0 chroma; a field pair swapped measures 19 dB).
    ::testing::Values(MjpegCase{"jfif", avigen::MjpegKind::jfif, 160, 120, 90, 26.0},
                      MjpegCase{"avi1", avigen::MjpegKind::avi1, 160, 120, 90, 26.0},
                      MjpegCase{"fields", avigen::MjpegKind::fields, 160, 120, 90, 24.0},
                      MjpegCase{"odd_fields", avigen::MjpegKind::fields, 75, 33, 90, 22.0},
                      MjpegCase{"odd", avigen::MjpegKind::jfif, 75, 33, 90, 24.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct DvCase {
    const char* name;
    uint32_t height;
    double floor_db;  // lowest measured frame less about 3 dB (NTSC 30.8, PAL 26.6)
};

class CodedDvFiles : public ::testing::TestWithParam<DvCase> {};

TEST_P(CodedDvFiles, ReaderDeliversTheSourcePicture) {
    const DvCase& c = GetParam();
    Scratch dir;
    avigen::AviDesc d;
    d.video.width = 720;
    d.video.height = c.height;
    d.video.frames = 3;
    d.video.compression = code("dvsd");
    auto opened = AviFile::open(dir.write("dv.avi", d));
    ASSERT_TRUE(opened) << opened.error;
    AviFile& avi = *opened.file;
    // The name depends on the height: 576 lines is named PAL 4:2:0, and other heights NTSC 4:1:1.
    EXPECT_EQ(
        avi.video_format(0)->decoder_name,
        std::string("DV ") + (c.height == 576 ? "PAL 4:2:0" : "NTSC 4:1:1") + " 'dvsd' (libdv)");
    for (uint32_t n = 0; n < 3; ++n) {
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        const Difference diff = compare(f, avigen::frame_rgb(d, n));
        EXPECT_GT(diff.psnr, c.floor_db) << c.name << " frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, CodedDvFiles,
                         ::testing::Values(DvCase{"ntsc", 480, 27.5}, DvCase{"pal", 576, 23.5}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DvDecoder, RefusesOtherSizesAndOtherSystems) {
    // DV allows only two picture sizes, so a 320x240 stream is refused when the decoder is chosen,
    // and the message gives both allowed sizes.
    const decode::DecoderChoice small = decode::choose_video_decoder({code("dvsd"), 320, 240, 24});
    EXPECT_FALSE(small.decoder);
    EXPECT_EQ(small.refusal, "DV pictures are 720x480 or 720x576; the stream says 320x240");
    // A PAL frame in a stream that says NTSC, a short frame, and no DV at all.
    avigen::AviDesc pal;
    pal.video.width = 720;
    pal.video.height = 576;
    pal.video.compression = code("dvsd");
    const std::vector<uint8_t> frame = avigen::coded_frame(pal, 0);
    auto ntsc = decode::choose_video_decoder({code("dvsd"), 720, 480, 24});
    ASSERT_TRUE(ntsc.decoder);
    // 720 * 3 = 2160 bytes is already a multiple of four, so rows need no padding.
    std::vector<uint8_t> pixels(720 * 3 * 480);
    const decode::PictureTarget target{pixels.data(), 720 * 3};
    // A whole PAL frame fed to the NTSC decoder must be refused by size, with both sizes named.
    decode::DecodeResult r = ntsc.decoder->decode(frame, target);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("720x576 DV frame; the stream is 720x480"), std::string::npos)
        << r.message;
    // The first 1000 bytes are far short of one NTSC DV frame. The refusal must state the 120000
    // bytes it needs.
    r = ntsc.decoder->decode(std::span(frame).first(1000), target);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("needs 120000"), std::string::npos) << r.message;
    const std::vector<uint8_t> zeros(120000, 0);
    // Zeros of the full length pass the size check, so they must be refused by their content.
    r = ntsc.decoder->decode(zeros, target);
    EXPECT_FALSE(r.ok) << "an all-zero frame decoded";
    EXPECT_EQ(r.message, "is not a DV frame");
}

TEST(DvDecoder, DamagedBytesNeverCrash) {
    avigen::AviDesc ntsc;
    ntsc.video.width = 720;
    ntsc.video.height = 480;
    ntsc.video.compression = code("dvsd");
    const std::vector<uint8_t> good = avigen::coded_frame(ntsc, 0);
    auto choice = decode::choose_video_decoder({code("dvsd"), 720, 480, 24});
    ASSERT_TRUE(choice.decoder);
    std::vector<uint8_t> pixels(720 * 3 * 480);
    const decode::PictureTarget target{pixels.data(), 720 * 3};
    std::mt19937 rng(25);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<uint8_t> bad = good;
        // Keep the header block now and then so the damage reaches the picture blocks.
        const size_t from = trial % 2 == 0 ? 80 : 0;
        // The damage grows from 1 byte at trial 0 to 1951 bytes at trial 39.
        for (int i = 0; i < 1 + trial * 50; ++i)
            bad[from + rng() % (bad.size() - from)] = static_cast<uint8_t>(rng());
        (void)choice.decoder->decode(bad, target);
    }
    // The same decoder object must still decode a good frame, so no damaged input may leave
    // lasting state behind.
    EXPECT_TRUE(choice.decoder->decode(good, target).ok);
}

TEST(CodedFiles, CutFramesAreDamagedNotFatal) {
    // The middle frame is cut by the end of the file: it is reported, earlier frames read.
    for (const char* c : {"YUY2", "MJPG", "dvsd", "XVID", "H264"}) {
        Scratch dir;
        avigen::AviDesc d;
        // DV needs a 720x480 picture. The other codings use 64x48.
        d.video.width = std::string(c) == "dvsd" ? 720 : 64;
        d.video.height = std::string(c) == "dvsd" ? 480 : 48;
        d.video.frames = 6;
        d.video.compression = code(c);
        d.breakage = avigen::Breakage::truncated_data;
        auto opened = AviFile::open(dir.write("cut.avi", d));
        ASSERT_TRUE(opened) << opened.error;
        AviFile& avi = *opened.file;
        // The first frame lies before the cut and must read normally.
        EXPECT_TRUE(avi.read_frame(0, 0).ok()) << c;
        bool refused = false;
        for (uint32_t n = 0; n < avi.info().length_frames; ++n) {
            const FrameResult f = avi.read_frame(0, n);
            if (!f.ok()) {
                refused = true;
                // A cut frame must be reported as damaged, not as another status, and the message
                // must carry its frame number.
                EXPECT_EQ(f.status, ReadStatus::damaged) << c << " " << f.message;
                EXPECT_NE(f.message.find("frame " + std::to_string(n)), std::string::npos);
            }
        }
        // At least one frame must be refused, so the cut really reached the frame data.
        EXPECT_TRUE(refused) << c;
    }
}

// A Motion-JPEG decoder for 64x48 fed with one frame's bytes.
decode::DecodeResult decode_mjpeg(const std::vector<uint8_t>& bytes, uint32_t w = 64,
                                  uint32_t h = 48) {
    auto choice = decode::choose_video_decoder({code("MJPG"), w, h, 24});
    // The stride is the row width in bytes rounded up to four: 64 * 3 = 192 stays, while 75 * 3 =
    // 225 becomes 228.
    std::vector<uint8_t> pixels(static_cast<size_t>((w * 3 + 3) & ~3u) * h);
    return choice.decoder->decode(bytes, {pixels.data(), (w * 3 + 3) & ~3u});
}

std::vector<uint8_t> jpeg_of(uint32_t w, uint32_t h, avigen::MjpegKind kind) {
    avigen::AviDesc d;
    d.video.width = w;
    d.video.height = h;
    d.video.compression = code("MJPG");
    d.video.mjpeg = kind;
    return avigen::coded_frame(d, 0);
}

TEST(MjpegDecoder, RefusesWhatIsNotAPictureOfTheStream) {
    const std::vector<uint8_t> good = jpeg_of(64, 48, avigen::MjpegKind::jfif);
    ASSERT_TRUE(decode_mjpeg(good).ok) << decode_mjpeg(good).message;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // The first half of a good picture: its coded data ends early.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    // Only the first 20 bytes. The refusal is only expected to mention libjpeg.
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 20);
    // 500 bytes of 0x5A hold no 0xFF byte, so no JPEG marker can be found.
    const std::vector<uint8_t> garbage(500, 0x5A);
    const std::vector<Case> cases = {
        {"no picture", garbage, "holds no JPEG picture"},
        {"wrong size", jpeg_of(32, 16, avigen::MjpegKind::jfif),
         "holds a 32x16 JPEG picture; the stream is 64x48"},
        {"cut short", cut, "cut short"},
        {"headers only", header_only, "libjpeg"},
        {"one field of two", jpeg_of(64, 24, avigen::MjpegKind::avi1), "one field of two"},
    };
    for (const Case& c : cases) {
        const decode::DecodeResult r = decode_mjpeg(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
    }
    // The decoder is still sound after every refusal.
    EXPECT_TRUE(decode_mjpeg(good).ok);
}

TEST(MjpegDecoder, DamagedBytesNeverCrash) {
    // Flipped bytes anywhere in a picture: any outcome but a crash or a hang.
    const std::vector<uint8_t> good = jpeg_of(64, 48, avigen::MjpegKind::fields);
    std::mt19937 rng(15);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> bad = good;
        // Each trial changes 1 to 8 bytes, cycling with the trial number.
        const int flips = 1 + trial % 8;
        for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        // Every third trial is also cut to a random shorter length, possibly to nothing.
        if (trial % 3 == 0) bad.resize(rng() % bad.size());
        (void)decode_mjpeg(bad);
    }
    EXPECT_TRUE(decode_mjpeg(good).ok);
}

}  // namespace
}  // namespace zentrova
