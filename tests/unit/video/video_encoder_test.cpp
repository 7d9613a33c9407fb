/*
 * Runs the whole video encoder on small synthetic AVI clips and checks the bytes it writes. Each
 * test builds a clip with make_clip, fills settings from preset_settings, and drives the encoder
 * through open_source_avi, prepare, run, stop and close_source_avi in that order, then reads the
 * stream file back. The encode helper gives the encoder and a StoppingReporter the same AbortFlag,
 * so a test can request an abort from inside a progress report. The checks count MPEG start codes,
 * compare two streams byte for byte, or read fields out of sequence headers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "avigen/avi_writer.h"
#include "avigen/test_content.h"
#include "video/video_encoder.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

using test::RecordingReporter;

// Writes the clip into the per-process temporary folder, so reusing a name overwrites the earlier
// clip. The frame rate is rate / scale, e.g. 25 / 2 gives 12.5 fps. A non-zero compression fourcc
// gives a stream the encoder cannot decode. A failed write is recorded by the EXPECT, but the path
// is still returned.
std::string make_clip(const std::string& name, uint32_t w, uint32_t h, uint32_t rate,
                      uint32_t scale, uint32_t frames, uint32_t compression = 0) {
    avigen::AviDesc d;
    d.video.width = w;
    d.video.height = h;
    d.video.rate = rate;
    d.video.scale = scale;
    d.video.frames = frames;
    d.video.compression = compression;
    const std::string path = test::temp_path(name);
    EXPECT_TRUE(avigen::write_avi(d, path).ok);
    return path;
}

// prepared and ran are kept apart so a test can tell a preparation failure from a failed run. The
// stream is read back even when preparation failed.
struct EncodeResult {
    bool prepared = false;
    bool ran = false;
    std::vector<uint8_t> stream;
    std::vector<std::string> errors;
    std::vector<int> progress;
};

// A reporter that asks for a stop once the given progress value has been reported.
class StoppingReporter final : public Reporter {
  public:
    // A negative stop_after never stops the run. Otherwise the flag is set on the first reported
    // value strictly above stop_after: with 0, the opening report of 0 lets the run go on and the
    // next report stops it.
    StoppingReporter(AbortFlag& flag, int stop_after) : flag_(flag), stop_after_(stop_after) {}
    void error(std::string_view text) override { errors.emplace_back(text); }
    void log(std::string_view) override {}
    void progress(int percent) override {
        values.push_back(percent);
        if (stop_after_ >= 0 && percent > stop_after_) flag_ = 1;
    }
    std::vector<std::string> errors;
    std::vector<int> values;

  private:
    AbortFlag& flag_;
    int stop_after_;
};

// fast selects the arithmetic: -1 leaves the encoder's own choice, 1 forces fixed and 0 forces
// reference. run is attempted only after a successful prepare, but stop and close_source_avi are
// called in every case before the file is read.
EncodeResult encode(EncodingSettings s, int threads, int fast = -1, int stop_after = -1) {
    EncodeResult r;
    AbortFlag abort{0};
    StoppingReporter reporter(abort, stop_after);
    SourceAvi source;
    VideoEncoder enc(EngineContext{s, reporter, abort}, source);
    enc.set_threads(threads);
    if (fast >= 0) enc.force_arithmetic(fast == 1 ? Arithmetic::fixed : Arithmetic::reference);
    EXPECT_TRUE(enc.open_source_avi());
    r.prepared = enc.prepare();
    if (r.prepared) r.ran = enc.run();
    enc.stop();
    enc.close_source_avi();
    r.stream = test::read_file(s.video_stream_path);
    r.errors = reporter.errors;
    r.progress = reporter.values;
    return r;
}

// Counts each 00 00 01 prefix followed by code; e.g. code 0x00 counts picture start codes. The
// bound i + 3 < size keeps all four bytes inside the buffer.
int count_start_codes(const std::vector<uint8_t>& b, uint8_t code) {
    int n = 0;
    for (size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code) ++n;
    return n;
}

// The helper reads input pictures while pictures are coded and takes rows of both (and in
// High quality searches motion rows before them): the stream must not depend on it, also when
// source frames repeat (a 12.5 fps source at 25 fps copies every other picture from the store
// before).
TEST(VideoEncoder, TwoThreadsWriteTheSameStream) {
    // source_rate is divided by the clip's scale of 2, so 50 gives 25 fps and 25 gives 12.5 fps.
    // preset_settings receives the same value as the source frame rate.
    struct Case {
        SystemType system;
        uint32_t source_rate;  // in frames per two seconds
        uint32_t frames;
    };
    const Case cases[] = {{SystemType::Mpeg1, 50, 16},
                          {SystemType::Dvd, 50, 16},
                          {SystemType::Dvd, 50, 1},  // one picture: no running fetch at all
                          {SystemType::Mpeg2, 25, 14}};
    for (const Case& c : cases) {
        const std::string avi = make_clip("threads.avi", 176, 144, c.source_rate, 2, c.frames);
        for (VideoQuality quality : {VideoQuality::Standard, VideoQuality::High}) {
            for (int fast : {0, 1}) {
                EncodingSettings s = test::preset_settings(
                    c.system, 2, 1500, false, static_cast<float>(c.source_rate) / 2.0f);
                s.source_path = avi;
                s.video_quality = quality;
                s.video_stream_path = test::temp_path("threads1.mpv");
                // For each case, quality and arithmetic mode, the same settings are encoded once
                // with one thread and once with two, into separate files, and the two streams must
                // match exactly.
                const EncodeResult one = encode(s, 1, fast);
                s.video_stream_path = test::temp_path("threads2.mpv");
                const EncodeResult two = encode(s, 2, fast);
                ASSERT_TRUE(one.ran && two.ran);
                // The size floor keeps two empty or near-empty streams from passing as equal.
                EXPECT_GT(one.stream.size(), 100u);
                EXPECT_TRUE(one.stream == two.stream)
                    << "system " << static_cast<int>(c.system) << " rate " << c.source_rate
                    << "/2 fast " << fast << " quality " << static_cast<int>(quality);
            }
        }
    }
}

TEST(VideoEncoder, StreamShapeAndProgress) {
    const std::string avi = make_clip("shape.avi", 64, 48, 25, 1, 13);
    EncodingSettings s = test::preset_settings(SystemType::Mpeg1, 2, 800, false, 25.0f);
    s.source_path = avi;
    s.video_stream_path = test::temp_path("shape.m1v");
    const EncodeResult r = encode(s, 1);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(count_start_codes(r.stream, 0x00), 13);  // pictures
    EXPECT_EQ(count_start_codes(r.stream, 0xB8), 2);   // GOPs of 10 and 3
    EXPECT_EQ(count_start_codes(r.stream, 0xB3), 2);   // a sequence header per GOP
    EXPECT_EQ(count_start_codes(r.stream, 0xB2), 1);   // the product name as user data
    EXPECT_EQ(r.stream.size() % 4, 0u);
    // Progress is an integer percent: 10 * 100 / 12 truncates 83.33 to 83, which falls between the
    // opening 0 and the closing 100.
    const std::vector<int> expected_progress = {0, 83, 100};  // 10 * 100 / 12
    EXPECT_EQ(r.progress, expected_progress);
}

TEST(VideoEncoder, AbortEndsTheStreamAtAGopStart) {
    const std::string avi = make_clip("abort.avi", 64, 48, 25, 1, 30);
    EncodingSettings s = test::preset_settings(SystemType::Dvd, 2, 2000, false, 25.0f);
    s.source_path = avi;
    s.video_stream_path = test::temp_path("abort.m2v");
    for (int threads : {1, 2}) {
        // stop_after 0 raises the abort flag at the first report above 0. With one thread and with
        // two, the stream must then hold only the first GOP's 10 pictures, still end with the
        // sequence end code, and still report a final 100.
        const EncodeResult r = encode(s, threads, -1, /*stop_after=*/0);
        ASSERT_TRUE(r.ran);                                // an aborted run still succeeds
        EXPECT_EQ(count_start_codes(r.stream, 0x00), 10);  // the first GOP only
        ASSERT_GE(r.stream.size(), 4u);
        EXPECT_EQ(count_start_codes(r.stream, 0xB7), 1);  // still ends with the end code
        EXPECT_EQ(r.progress.back(), 100);
    }
}

TEST(VideoEncoder, PreparationFailures) {
    EncodingSettings s = test::preset_settings(SystemType::Mpeg1, 2, 800, false, 25.0f);
    // A source whose only video stream cannot be decoded.
    s.source_path = make_clip("cvid.avi", 64, 48, 25, 1, 5, avigen::fourcc("cvid"));
    s.video_stream_path = test::temp_path("mjpg.m1v");
    // Each failure shows up as the reporter's last error text, and prepared stays false, so run is
    // never called. r is reused across the three encodes.
    EncodeResult r = encode(s, 1);
    EXPECT_FALSE(r.prepared);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.back(), s.source_path + " has no video stream that can be decoded.");

    s.source_path = make_clip("ok.avi", 64, 48, 25, 1, 5);
    // The output folder does not exist, so creating the stream file fails during preparation.
    s.video_stream_path = test::temp_path("no_such_folder/out.m1v");
    r = encode(s, 1);
    EXPECT_FALSE(r.prepared);
    EXPECT_EQ(r.errors.back(), "Couldn't create output file " + s.video_stream_path + "!");

    // A failed check leaves the stream file behind, empty.
    s.video_stream_path = test::temp_path("bad_n.m1v");
    // N = 13 with the preset's M of 3 fails the multiple check. The file is expected to exist yet
    // be empty, so the stream file is created before this check runs.
    s.frame_rate_code = 5;
    s.gop_size_n = 13;
    r = encode(s, 1);
    EXPECT_FALSE(r.prepared);
    EXPECT_EQ(r.errors.back(), "N must be an integer multiple of M");
    EXPECT_TRUE(std::filesystem::exists(s.video_stream_path));
    EXPECT_TRUE(r.stream.empty());
}

TEST(VideoEncoder, OpeningReportsUnreadableSources) {
    EncodingSettings s;
    s.source_path = test::temp_path("missing.avi");
    RecordingReporter reporter;
    AbortFlag abort{0};
    SourceAvi source;
    VideoEncoder enc(EngineContext{s, reporter, abort}, source);
    // One encoder opens two unreadable sources in turn. Each failure returns false and leaves an
    // error with the four-space indent shown.
    EXPECT_FALSE(enc.open_source_avi());
    EXPECT_EQ(reporter.errors.back(), "    Could not open filename " + s.source_path + "!");
    s.source_path = test::temp_path("not_avi.avi");
    std::FILE* f = std::fopen(s.source_path.c_str(), "wb");
    std::fputs("this is no AVI file at all, just text", f);
    std::fclose(f);
    EXPECT_FALSE(enc.open_source_avi());
    EXPECT_EQ(reporter.errors.back(),
              "    " + s.source_path + " does not appear to be an AVI file!");
}

TEST(VideoEncoder, VariableRateMpeg2PatchesEverySequenceHeader) {
    const std::string dir = test::temp_path("tmpdir");
    std::filesystem::create_directories(dir);
    ::setenv("TMP", dir.c_str(), 1);
    const std::string avi = make_clip("vbr.avi", 48, 32, 25, 1, 100);
    EncodingSettings s = test::preset_settings(SystemType::Dvd, 2, 0, true, 25.0f);
    s.source_path = avi;
    s.video_stream_path = test::temp_path("vbr.m2v");
    const EncodeResult r = encode(s, 1);
    ::unsetenv("TMP");
    ASSERT_TRUE(r.ran) << (r.errors.empty() ? "" : r.errors.back());
    // 100 pictures in GOPs of 12 make 9 GOPs, each with its own sequence header.
    EXPECT_EQ(count_start_codes(r.stream, 0xB3), 9);
    // Every header carries the same non-zero measured rate; the record file is gone.
    uint32_t value = 0;
    // The 18-bit bit_rate_value follows the 32-bit start code and 32 bits of size, aspect and rate
    // fields. It spans byte i+8, byte i+9 and the top two bits of byte i+10, so the three bytes
    // form 24 bits and the shift by 6 drops the six bits after it. The bound i + 11 < size keeps
    // byte i+10 readable.
    for (size_t i = 0; i + 11 < r.stream.size(); ++i) {
        if (r.stream[i] || r.stream[i + 1] || r.stream[i + 2] != 1 || r.stream[i + 3] != 0xB3)
            continue;
        const uint32_t v =
            ((r.stream[i + 8] << 16) | (r.stream[i + 9] << 8) | r.stream[i + 10]) >> 6;
        // The first header found sets the value that each later header must equal.
        if (value == 0) value = v;
        EXPECT_EQ(v, value);
    }
    EXPECT_GT(value, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

TEST(VideoEncoder, PreviewSeesFrameZeroAndEveryNthSourceFrame) {
    const std::string avi = make_clip("preview.avi", 64, 48, 25, 1, 30);
    EncodingSettings s = test::preset_settings(SystemType::Mpeg1, 2, 800, false, 25.0f);
    s.source_path = avi;
    s.video_stream_path = test::temp_path("preview.m1v");
    RecordingReporter reporter;
    AbortFlag abort{0};
    SourceAvi source;
    VideoEncoder enc(EngineContext{s, reporter, abort}, source);
    std::vector<PreviewPlacement> placements;
    std::vector<uint8_t> first_pixel;
    // The callback records each placement and the first byte of each picture. A 64 x 48 RGB
    // picture is 9216 bytes.
    enc.set_preview(330, 250, [&](const PreviewPicture& picture, const PreviewPlacement& p) {
        placements.push_back(p);
        ASSERT_EQ(picture.rgb.size(), 64u * 48u * 3u);
        first_pixel.push_back(picture.rgb[0]);
    });
    ASSERT_TRUE(enc.open_source_avi());
    ASSERT_TRUE(enc.prepare());
    ASSERT_TRUE(enc.run());
    enc.stop();
    enc.close_source_avi();
    // Source frames 0, 12 and 24 (N = 12 at 25 fps).
    ASSERT_EQ(placements.size(), 3u);
    // Expected x is 160 minus half the 64-pixel width plus 5, which is 133. y is 120 minus half
    // the 48-pixel height plus 5, which is 101.
    EXPECT_EQ(placements[0].x, 160 - 32 + 5);
    EXPECT_EQ(placements[0].y, 120 - 24 + 5);
    EXPECT_EQ(placements[0].width, 64);
    // stored_rgb regenerates frame 12 of a clip with the same size and frame count as the one
    // make_clip wrote. This lets the second preview's first byte be compared with the source frame
    // it should show.
    const std::vector<uint8_t> rgb = avigen::stored_rgb(
        [] {
            avigen::AviDesc d;
            d.video.width = 64;
            d.video.height = 48;
            d.video.frames = 30;
            return d;
        }(),
        12);
    EXPECT_EQ(first_pixel[1], rgb[0]);
}

}  // namespace
}  // namespace zentrova
