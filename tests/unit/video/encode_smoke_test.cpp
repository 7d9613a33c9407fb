/*
 * Writes a 30-frame 352x240 AVI at 30000/1001 frames per second, then encodes it once as MPEG-1
 * and once as DVD. For each system the encoder opens the source, prepares, runs, stops and closes
 * the source, in that order. A step passes only when it reports success, and the first recorded
 * error is shown if it fails.
 */
#include <gtest/gtest.h>

#include "avigen/avi_writer.h"
#include "video/video_encoder.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

TEST(EncodeSmoke, WritesStream) {
    avigen::AviDesc d;
    d.video.width = 352;
    d.video.height = 240;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 30;
    const std::string avi = test::temp_path("smoke.avi");
    ASSERT_TRUE(avigen::write_avi(d, avi).ok);
    for (SystemType sys : {SystemType::Mpeg1, SystemType::Dvd}) {
        EncodingSettings s = test::preset_settings(sys, 3, 1150, false, 29.97f);
        s.source_path = avi;
        // Each system writes its own elementary stream file: .m2v for DVD and .m1v otherwise.
        s.video_stream_path = test::temp_path(sys == SystemType::Dvd ? "smoke.m2v" : "smoke.m1v");
        test::RecordingReporter reporter;
        AbortFlag abort{0};
        SourceAvi source;
        VideoEncoder enc(EngineContext{s, reporter, abort}, source);
        ASSERT_TRUE(enc.open_source_avi());
        ASSERT_TRUE(enc.prepare()) << (reporter.errors.empty() ? "" : reporter.errors[0]);
        ASSERT_TRUE(enc.run()) << (reporter.errors.empty() ? "" : reporter.errors[0]);
        enc.stop();
        enc.close_source_avi();
    }
}

}  // namespace
}  // namespace zentrova
