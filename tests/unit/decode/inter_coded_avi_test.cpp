// Inter-coded AVI streams (MPEG-4 ASP through xvidcore, H.264 through OpenH264) through the
// reader: avigen codes its moving test picture with the libraries' own encoders, and every
// frame must come back as its own source picture, in display order, whatever B-frames and
// packed chunks do to the order of the chunks. Going back in the stream gives the same
// pictures; damaged chunks give a message, never a crash.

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

uint32_t code(const std::string& s) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

std::filesystem::path scratch_file(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("zentrova_inter_" + std::to_string(::getpid()) + "_" + name + ".avi");
}

double psnr(const FrameResult& f, const std::vector<uint8_t>& rgb) {
    double sum = 0;
    const auto px = f.dib.pixels();
    for (uint32_t r = 0; r < f.dib.height; ++r) {
        const uint8_t* row = px.data() + (f.dib.height - 1 - r) * f.dib.stride;
        for (uint32_t x = 0; x < f.dib.width; ++x) {
            for (int k = 0; k < 3; ++k) {
                const int e = row[3 * x + 2 - k] - rgb[(r * f.dib.width + x) * 3 + k];
                sum += e * e;
            }
        }
    }
    const double mse = sum / (3.0 * f.dib.width * f.dib.height);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct InterCase {
    const char* name;
    const char* fourcc;
    uint32_t b_frames;
    bool packed;
    const char* decoder;
    double floor_db;  // lowest measured frame less about 3 dB (all 27.2 to 27.6)
};

avigen::AviDesc clip_of(const InterCase& c) {
    avigen::AviDesc d;
    d.video.width = 160;
    d.video.height = 120;
    // 13 frames: an I-frame and four groups of a P-frame and two B-frames. xvidcore's packed
    // mode loses a last frame that does not complete a group.
    d.video.frames = 13;
    d.video.compression = code(c.fourcc);
    d.video.b_frames = c.b_frames;
    d.video.packed = c.packed;
    return d;
}

class InterCodedFiles : public ::testing::TestWithParam<InterCase> {};

TEST_P(InterCodedFiles, EveryFrameIsItsOwnSourcePicture) {
    const InterCase& c = GetParam();
    const avigen::AviDesc d = clip_of(c);
    const std::string path = scratch_file(c.name).string();
    const avigen::WriteResult w = avigen::write_avi(d, path);
    ASSERT_TRUE(w.ok) << w.error;
    auto opened = AviFile::open(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(opened) << opened.error;
    AviFile& avi = *opened.file;
    EXPECT_EQ(avi.video_format(0)->decoder_name, c.decoder);
    ASSERT_EQ(avi.info().length_frames, d.video.frames);

    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t n = 0; n < d.video.frames; ++n) {
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << c.name << " frame " << n << ": " << f.message;
        const double own = psnr(f, avigen::frame_rgb(d, n));
        EXPECT_GT(own, c.floor_db) << c.name << " frame " << n;
        // A frame out of order looks more like a neighbour than like its own picture.
        for (const uint32_t other : {n - 1, n + 1}) {
            if (other >= d.video.frames) continue;
            EXPECT_GT(own, psnr(f, avigen::frame_rgb(d, other)) + 3)
                << c.name << " frame " << n << " against " << other;
        }
        pictures.emplace_back(f.dib.pixels().begin(), f.dib.pixels().end());
    }
    // Going back starts over and gives the same pictures; so does the same frame twice.
    for (const uint32_t n : {5u, 5u, 2u, 12u, 0u}) {
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        EXPECT_TRUE(std::equal(pictures[n].begin(), pictures[n].end(), f.dib.pixels().begin()))
            << c.name << " frame " << n << " read again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InterCodedFiles,
    ::testing::Values(
        InterCase{"xvid_b_frames", "XVID", 2, false, "MPEG-4 ASP 'XVID' (xvidcore)", 24.5},
        InterCase{"divx_packed", "DX50", 2, true, "MPEG-4 ASP 'DX50' (xvidcore)", 24.5},
        InterCase{"fmp4_no_b_frames", "FMP4", 0, false, "MPEG-4 ASP 'FMP4' (xvidcore)", 24.5},
        InterCase{"h264", "H264", 0, false, "H.264 'H264' (OpenH264)", 24.5}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(InterCodedDecoders, PicturesOfAnotherSizeAreRefused) {
    // A stream that says 176x144 holding 160x120 pictures: a clear message, no picture
    // written past the buffers made for the stream's size.
    for (const char* fourcc : {"XVID", "H264"}) {
        avigen::AviDesc d;
        d.video.width = 160;
        d.video.height = 120;
        d.video.frames = 3;
        d.video.compression = code(fourcc);
        auto choice = decode::choose_video_decoder({code(fourcc), 176, 144, 24});
        ASSERT_TRUE(choice.decoder) << choice.refusal;
        std::vector<uint8_t> pixels(176 * 3 * 144);
        const decode::PictureTarget target{pixels.data(), 176 * 3};
        bool refused = false;
        for (uint32_t n = 0; n < 3 && !refused; ++n) {
            const decode::DecodeResult r = choice.decoder->send(avigen::coded_frame(d, n));
            if (!r.ok) {
                refused = true;
                EXPECT_NE(r.message.find("holds 160x120 pictures; the stream says 176x144"),
                          std::string::npos)
                    << fourcc << ": " << r.message;
            }
            EXPECT_FALSE(choice.decoder->receive(target)) << fourcc;
        }
        EXPECT_TRUE(refused) << fourcc;
    }
}

TEST(InterCodedDecoders, DamagedChunksNeverCrash) {
    // Flipped bytes and cut chunks anywhere in a clip: any outcome but a crash or a hang, and
    // after a restart the clean clip decodes again.
    for (const InterCase& c :
         {InterCase{"xvid", "XVID", 2, false, "", 0}, InterCase{"h264", "H264", 0, false, "", 0}}) {
        const avigen::AviDesc d = clip_of(c);
        std::vector<std::vector<uint8_t>> chunks;
        for (uint32_t n = 0; n < d.video.frames; ++n) chunks.push_back(avigen::coded_frame(d, n));
        auto choice = decode::choose_video_decoder({code(c.fourcc), 160, 120, 24});
        ASSERT_TRUE(choice.decoder);
        decode::VideoDecoder& decoder = *choice.decoder;
        std::vector<uint8_t> pixels(160 * 3 * 120);
        const decode::PictureTarget target{pixels.data(), 160 * 3};
        std::mt19937 rng(15);
        for (int trial = 0; trial < 30; ++trial) {
            decoder.restart();
            for (std::vector<uint8_t> chunk : chunks) {
                for (int i = 0; i < 1 + trial % 6; ++i)
                    chunk[rng() % chunk.size()] = static_cast<uint8_t>(rng());
                if (trial % 4 == 0) chunk.resize(rng() % chunk.size());
                (void)decoder.send(chunk);
                while (decoder.receive(target)) {
                }
            }
            decoder.finish();
            while (decoder.receive(target)) {
            }
        }
        decoder.restart();
        int pictures = 0;
        for (const auto& chunk : chunks) {
            EXPECT_TRUE(decoder.send(chunk).ok) << c.name;
            while (decoder.receive(target)) ++pictures;
        }
        decoder.finish();
        while (decoder.receive(target)) ++pictures;
        EXPECT_EQ(pictures, static_cast<int>(d.video.frames)) << c.name;
    }
}

}  // namespace
}  // namespace zentrova
