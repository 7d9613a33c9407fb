// The High quality motion search on scenes whose motion is known: a camera pan and a still
// scene, in both syntaxes, seen through the macroblock records of every coded picture.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "avigen/avi_writer.h"
#include "video/video_encoder.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

struct PictureCounts {
    int pictures = 0;
    int macroblocks = 0;
    int intra = 0;
    int bidirectional = 0;
    // Horizontal forward vectors of predicted macroblocks: P pictures in half samples per
    // frame of distance, B pictures as they are.
    std::map<int, int> forward_x;
};

struct MotionCase {
    const char* name;
    SystemType system;
    uint32_t pan_speed;  // 0: a still scene
    int kbps;
};

std::map<PictureType, PictureCounts> encode_and_count(const MotionCase& c, VideoQuality quality) {
    avigen::AviDesc d;
    d.video.width = 352;
    d.video.height = 240;
    d.video.rate = 30;
    d.video.scale = 1;
    d.video.frames = 16;
    d.video.picture = avigen::PictureKind::pan;
    d.video.pan_speed = c.pan_speed;
    const std::string avi = test::temp_path(std::string(c.name) + ".avi");
    EXPECT_TRUE(avigen::write_avi(d, avi).ok);

    EncodingSettings s = test::preset_settings(c.system, 4, c.kbps, false, 30.0f);
    s.source_path = avi;
    s.video_stream_path = test::temp_path(std::string(c.name) + ".mpv");
    s.video_quality = quality;
    test::RecordingReporter reporter;
    AbortFlag abort{0};
    SourceAvi source;
    VideoEncoder encoder(EngineContext{s, reporter, abort}, source);
    std::map<PictureType, PictureCounts> by_type;
    int last_reference_display = 0;
    encoder.set_macroblock_observer(
        [&](int display, PictureType type, const MacroblockInfo* mbinfo) {
            const int count = encoder.setup().geometry.mb_count();
            PictureCounts& counts = by_type[type];
            ++counts.pictures;
            const int distance = type == PictureType::P ? display - last_reference_display : 1;
            for (int k = 0; k < count; ++k) {
                const MacroblockInfo& mb = mbinfo[k];
                ++counts.macroblocks;
                if (mb.mb_type & 1) ++counts.intra;
                if ((mb.mb_type & 12) == 12) ++counts.bidirectional;
                if ((mb.mb_type & 9) == 8) ++counts.forward_x[mb.mv[0][0] / distance];
            }
            if (type != PictureType::B) last_reference_display = display;
        });
    EXPECT_TRUE(encoder.open_source_avi());
    EXPECT_TRUE(encoder.prepare());
    EXPECT_TRUE(encoder.run()) << (reporter.errors.empty() ? "" : reporter.errors.back());
    encoder.stop();
    encoder.close_source_avi();
    return by_type;
}

const MotionCase kPans[] = {
    {"pan12_mpeg2", SystemType::Dvd, 12, 1500},
    {"pan12_mpeg1", SystemType::Mpeg1, 12, 1150},
};

// The scene slides left 12 samples a frame: every B macroblock finds its content in one of
// its references (what leaves on the left is in the past one, what enters on the right in
// the future one), so none is intra; and the P pictures, 36 samples from theirs, follow the
// pan too (only the columns entering on the right have no reference).
TEST(HighQualityMotion, PanOfTwelveSamplesPerFrameNeedsNoIntraInBPictures) {
    for (const MotionCase& c : kPans) {
        const std::map<PictureType, PictureCounts> high = encode_and_count(c, VideoQuality::High);
        ASSERT_TRUE(high.count(PictureType::B) && high.count(PictureType::P)) << c.name;
        const PictureCounts& b = high.at(PictureType::B);
        const PictureCounts& p = high.at(PictureType::P);
        EXPECT_EQ(b.intra, 0) << c.name << ": intra macroblocks in B pictures";
        // 22 columns, of which 36 / 16 enter anew on the right.
        EXPECT_LE(p.intra, p.macroblocks * 3 / 22) << c.name;
        // The vectors are the pan's: +24 half samples per frame (the scene moves left, the
        // prediction comes from the right).
        int on_pan = 0, predicted = 0;
        for (const auto& [speed, n] : p.forward_x) {
            predicted += n;
            if (speed >= 23 && speed <= 25) on_pan += n;
        }
        EXPECT_GE(on_pan, predicted * 9 / 10) << c.name;
        std::printf(
            "[ %-12s ] High: B %d/%d intra, %d interpolated; P %d/%d intra, %d of %d on "
            "the pan\n",
            c.name, b.intra, b.macroblocks, b.bidirectional, p.intra, p.macroblocks, on_pan,
            predicted);

        // The Standard search reaches only +-11 samples in P and +-7 in B pictures.
        const std::map<PictureType, PictureCounts> standard =
            encode_and_count(c, VideoQuality::Standard);
        EXPECT_GT(standard.at(PictureType::B).intra, b.macroblocks / 2) << c.name;
        std::printf("[ %-12s ] Standard: B %d/%d intra\n", c.name,
                    standard.at(PictureType::B).intra, standard.at(PictureType::B).macroblocks);
    }
}

TEST(HighQualityMotion, StillSceneKeepsZeroVectors) {
    const MotionCase c{"still_mpeg2", SystemType::Dvd, 0, 1500};
    const std::map<PictureType, PictureCounts> high = encode_and_count(c, VideoQuality::High);
    for (PictureType type : {PictureType::P, PictureType::B}) {
        ASSERT_TRUE(high.count(type));
        EXPECT_EQ(high.at(type).intra, 0) << "type " << coded_value(type);
        for (const auto& [x, n] : high.at(type).forward_x)
            EXPECT_EQ(x, 0) << n << " macroblocks, type " << coded_value(type);
    }
}

}  // namespace
}  // namespace zentrova
