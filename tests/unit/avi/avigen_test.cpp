// avigen itself: the same bytes on disk and in memory, flashes and clicks at the same
// instants, and descriptions it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "avi_test_util.h"

namespace zentrova {
namespace {

using avi_test::TempDir;

// Reads the whole file; when it cannot be opened the stream yields nothing, so the result is empty
// and the comparison with the built bytes fails.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Avigen, FileAndMemoryHoldTheSameBytes) {
    TempDir dir;
    // A plain clip, an 8-bit clip with audio, rec lists and OpenDML parts of two frames each, and
    // a truncated file: the file writer and the in-memory builder must agree even on deliberately
    // broken output.
    std::vector<avigen::AviDesc> descs(3);
    descs[0].video.frames = 4;
    descs[1].video.depth = 8;
    descs[1].video.frames = 6;
    descs[1].audio.enabled = true;
    descs[1].rec_lists = true;
    descs[1].open_dml = true;
    descs[1].frames_per_part = 2;
    descs[2].video.frames = 6;
    descs[2].breakage = avigen::Breakage::truncated_data;
    for (size_t i = 0; i < descs.size(); ++i) {
        const std::string path = dir.file("same" + std::to_string(i) + ".avi");
        const avigen::WriteResult w = avigen::write_avi(descs[i], path);
        ASSERT_TRUE(w.ok) << w.error;
        // build_avi reports through this pointer, so its part count can be checked against
        // write_avi's.
        avigen::WriteResult m;
        const std::vector<uint8_t> bytes = avigen::build_avi(descs[i], &m);
        ASSERT_TRUE(m.ok) << m.error;
        EXPECT_EQ(read_file(path), bytes) << i;
        EXPECT_EQ(w.file_size, bytes.size()) << i;
        EXPECT_EQ(w.riff_parts, m.riff_parts) << i;
    }
}

TEST(Avigen, FlashesAndClicksAreAtTheSameInstants) {
    avigen::AviDesc d;
    d.video.width = 16;
    d.video.height = 8;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 60;
    d.audio.enabled = true;
    d.audio.sample_rate = 44100;
    d.audio.signal = avigen::AudioSignal::silence;
    d.flash.interval_frames = 25;
    d.flash.first_frame = 5;
    // With an interval of 25 from frame 5, flashes fall on 5, 30 and 55; the next, 80, is past the
    // 60 frames, so exactly three clicks follow.
    EXPECT_EQ(avigen::flash_frames(d), (std::vector<uint32_t>{5, 30, 55}));
    const std::vector<uint64_t> clicks = avigen::click_positions(d);
    ASSERT_EQ(clicks.size(), 3u);
    const uint32_t length = avigen::click_length(d);
    EXPECT_EQ(length, 88u);  // 2 ms at 44.1 kHz
    for (size_t i = 0; i < clicks.size(); ++i) {
        const uint32_t frame = avigen::flash_frames(d)[i];
        // The click starts on the first sample of the flash frame: frame * 1001 * 44100 / 30000.
        EXPECT_EQ(clicks[i], uint64_t{frame} * 1001 * 44100 / 30000);
        // Frame 30, for example, gives 30 * 1001 * 44100 / 30000 = 44144.1, truncated to sample
        // 44144. The sample before the click and the one just after its 88 are silent, so the
        // click has exactly that length.
        EXPECT_EQ(avigen::pcm_sample(d, clicks[i] - 1, 0), 0);
        EXPECT_EQ(avigen::pcm_sample(d, clicks[i], 0), 29490);  // 0.9 of full scale
        EXPECT_EQ(avigen::pcm_sample(d, clicks[i], 1), 29490);
        EXPECT_EQ(avigen::pcm_sample(d, clicks[i] + length - 1, 0), 29490);
        EXPECT_EQ(avigen::pcm_sample(d, clicks[i] + length, 0), 0);
        // A flash frame is white in every byte of its RGB image.
        const std::vector<uint8_t> white = avigen::frame_rgb(d, frame);
        EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](uint8_t v) { return v == 255; }));
    }
    // Frame 6, one after a flash, must not be all white.
    const std::vector<uint8_t> other = avigen::frame_rgb(d, 6);
    EXPECT_FALSE(std::all_of(other.begin(), other.end(), [](uint8_t v) { return v == 255; }));
    // The bytes agree with the samples.
    const std::vector<uint8_t> pcm = avigen::pcm_bytes(d, clicks[0], 1);
    // One sample frame gives four bytes, two per channel, and the first two, low byte first, give
    // channel 0's click sample.
    ASSERT_EQ(pcm.size(), 4u);
    EXPECT_EQ(pcm[0] | pcm[1] << 8, 29490);
}

TEST(Avigen, RefusesDescriptionsItCannotWrite) {
    struct Case {
        const char* name;
        std::function<void(avigen::AviDesc&)> set;
    };
    // Each case breaks one field of an otherwise default description; check_desc must name a
    // problem, build_avi must return no bytes, and the result it fills must say not ok.
    const std::vector<Case> cases = {
        {"zero width", [](auto& d) { d.video.width = 0; }},
        {"depth 12", [](auto& d) { d.video.depth = 12; }},
        {"rate 0", [](auto& d) { d.video.rate = 0; }},
        {"no frames", [](auto& d) { d.video.frames = 0; }},
        {"empty frame past the end", [](auto& d) { d.video.empty_frames = {25}; }},
        {"565 at 24 bits", [](auto& d) { d.video.rgb565 = true; }},
        {"nine channels", [](auto& d) { d.audio.enabled = true, d.audio.channels = 9; }},
        {"32-bit audio", [](auto& d) { d.audio.enabled = true, d.audio.bits = 32; }},
        {"100 streams", [](auto& d) { d.extra_streams = 99; }},
        {"tiny riff limit", [](auto& d) { d.open_dml = true, d.riff_limit = 1000; }},
        {"junk without OpenDML", [](auto& d) { d.junk_per_part = 100; }},
        {"index outside without index",
         [](auto& d) {
             d.index = avigen::IndexKind::none;
             d.breakage = avigen::Breakage::index_outside_file;
         }},
    };
    for (const Case& c : cases) {
        avigen::AviDesc d;
        c.set(d);
        EXPECT_FALSE(avigen::check_desc(d).empty()) << c.name;
        avigen::WriteResult r;
        EXPECT_TRUE(avigen::build_avi(d, &r).empty()) << c.name;
        EXPECT_FALSE(r.ok) << c.name;
    }
    // The untouched default passes, so each refusal above comes from its one change.
    EXPECT_TRUE(avigen::check_desc(avigen::AviDesc{}).empty());
}

}  // namespace
}  // namespace zentrova
