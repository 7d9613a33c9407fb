/*
 * Drives check_streams against small files written to a scratch directory and reads three results:
 * its verdict, the sizes it measures into StreamSizes and the errors it sends to a
 * RecordingReporter. Each call gets a context made of settings, reporter and abort flag, with both
 * stream paths set in the settings.
 */
#include <gtest/gtest.h>

#include "mux/stream_check.h"
#include "support/mux/mux_test_support.h"
#include "support/mux/synthetic_streams.h"

namespace zentrova::testing {
namespace {

// Layer II and AC-3 audio must both pass with the same video, the video size must equal the whole
// file's byte count, and no error may be reported.
TEST(CheckStreams, AcceptsVideoAndMpegOrAc3AudioAndMeasuresThem) {
    ScratchDir dir;
    const auto video = make_video_stream(VideoRecipe{}).bytes;
    auto ac3 = make_ac3_stream(Ac3Recipe{}).bytes;
    ac3.insert(ac3.begin(), {0x12, 0x34, 0x56});  // the sync word may come later
    write_file(dir.path("v"), video);
    write_file(dir.path("a"), make_layer2_stream(Layer2Recipe{}).bytes);
    write_file(dir.path("ac3"), ac3);
    for (const char* audio : {"a", "ac3"}) {
        EncodingSettings settings = mux_settings_for(SystemType::Mpeg1);
        settings.video_stream_path = dir.path("v");
        settings.audio_stream_path = dir.path(audio);
        RecordingReporter reporter;
        AbortFlag abort{0};
        StreamSizes sizes;
        EXPECT_TRUE(check_streams({settings, reporter, abort}, true, true, sizes)) << audio;
        EXPECT_EQ(sizes.video, video.size());
        EXPECT_GT(sizes.audio, 0u);
        EXPECT_TRUE(reporter.errors.empty());
    }
}

// Each case swaps in one bad file: a missing one, an empty one, an audio file given as video, or
// 100 'x' bytes given as audio. check_streams must fail with exactly one message, which names that
// file's path.
TEST(CheckStreams, RefusesMissingEmptyAndForeignFiles) {
    ScratchDir dir;
    write_file(dir.path("v"), make_video_stream(VideoRecipe{}).bytes);
    write_file(dir.path("a"), make_layer2_stream(Layer2Recipe{}).bytes);
    write_file(dir.path("empty"), {});
    write_file(dir.path("text"), std::vector<uint8_t>(100, 'x'));
    struct Case {
        std::string video;
        std::string audio;
        std::string message;
    } cases[] = {
        {"nothing", "a", "Input file " + dir.path("nothing") + " was not found."},
        {"v", "nothing", "Input file " + dir.path("nothing") + " was not found."},
        {"empty", "a", "Unable to read from file " + dir.path("empty") + "."},
        {"a", "a", "File " + dir.path("a") + " is not a 11172-2 or 13818-2 Video stream."},
        {"v", "text", "File " + dir.path("text") + " is not an AC3 or MPEG Audio stream."},
    };
    for (const Case& c : cases) {
        EncodingSettings settings = mux_settings_for(SystemType::Mpeg1);
        settings.video_stream_path = dir.path(c.video);
        settings.audio_stream_path = dir.path(c.audio);
        RecordingReporter reporter;
        AbortFlag abort{0};
        StreamSizes sizes;
        EXPECT_FALSE(check_streams({settings, reporter, abort}, true, true, sizes));
        ASSERT_EQ(reporter.errors.size(), 1u) << c.message;
        EXPECT_EQ(reporter.errors[0], c.message);
    }
}

}  // namespace
}  // namespace zentrova::testing
