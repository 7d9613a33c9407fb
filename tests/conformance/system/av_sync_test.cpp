// Audio and video stay in step through the whole pipeline: a clip with white flashes and
// clicks at the same instants is encoded, ffmpeg decodes our file, and the instants of the
// flashes in the pictures and of the clicks in the sound (less the codec's own delay) agree
// within half a frame period: audio placed one audio frame early or late fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "avigen/avi_writer.h"
#include "avigen/test_content.h"
#include "common/encoding_settings.h"
#include "decoder_runs.h"
#include "system_job.h"

namespace zentrova::system_test {
namespace {

namespace fs = std::filesystem;

// Pictures whose mean luma jumps well above the picture before.
std::vector<double> flash_times(const DecodedTimeline& t) {
    std::vector<double> times;
    for (size_t i = 1; i < t.picture_luma.size(); ++i)
        if (t.picture_luma[i] - t.picture_luma[i - 1] > 60) times.push_back(t.picture_times[i]);
    return times;
}

// Onsets of loud sound after a quiet stretch (the clip is silent between its clicks).
std::vector<double> click_times(const DecodedTimeline& t) {
    std::vector<double> times;
    const auto frames = static_cast<int64_t>(t.samples.size()) / std::max(1, t.channels);
    const int64_t quiet_needed = t.sample_rate / 10;
    int64_t last_loud = -quiet_needed;
    for (int64_t f = 0; f < frames; ++f) {
        int peak = 0;
        for (int c = 0; c < t.channels; ++c)
            peak = std::max(
                peak,
                std::abs(static_cast<int>(t.samples[static_cast<size_t>(f * t.channels + c)])));
        if (peak < 8000) continue;
        if (f - last_loud >= quiet_needed)
            times.push_back(t.audio_start + static_cast<double>(f) / t.sample_rate);
        last_loud = f;
    }
    return times;
}

struct SyncCase {
    friend void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

    const char* name;
    JobRecipe job;
    uint32_t rate, scale;
    int sample_rate = 44100;  // of the target's audio: DVDs have 48 kHz
    zentrova::DvdAudio dvd_audio = zentrova::DvdAudio::Layer2;
};

// A decoded Layer II click comes 481 samples after its place in the source: the delay of
// the analysis and synthesis filter banks, the codec's and not the multiplex's. It is
// taken out, so what is left is the offset the multiplex makes; LPCM has none.
double codec_delay_seconds(const SyncCase& c) {
    return c.dvd_audio == zentrova::DvdAudio::Lpcm ? 0.0 : 481.0 / c.sample_rate;
}

class AvSync : public testing::TestWithParam<SyncCase> {};

TEST_P(AvSync, FlashesAndClicksCoincide) {
    const SyncCase& c = GetParam();
    const fs::path dir =
        fs::temp_directory_path() / ("zentrova_sync_" + std::to_string(::getpid()) + "_" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);

    avigen::AviDesc desc;
    desc.video.width = 352;
    desc.video.height = 240;
    desc.video.rate = c.rate;
    desc.video.scale = c.scale;
    desc.video.frames = 60;
    desc.audio.enabled = true;
    desc.audio.signal = avigen::AudioSignal::silence;
    // Flashes land on pictures of every type and at different places in the GOPs.
    desc.flash.interval_frames = 13;
    desc.flash.first_frame = 5;
    const std::string source = (dir / "source.avi").string();
    const std::string target = (dir / "target.mpg").string();
    ASSERT_TRUE(avigen::write_avi(desc, source).ok);
    const size_t flashes = avigen::flash_frames(desc).size();
    ASSERT_GE(flashes, 4u);

    Preferences prefs;
    prefs.dvd_audio = c.dvd_audio;
    const JobOutcome job = run_job(make_job(c.job, desc, source, target), dir, prefs);
    ASSERT_EQ(job.status, "Done") << (job.errors.empty() ? "" : job.errors.front());

    const DecodedTimeline decoded = decode_timeline(target, dir.string(), true);
    ASSERT_EQ(decoded.sample_rate, c.sample_rate);
    const double frame_period = static_cast<double>(c.scale) / c.rate;
    const std::vector<double> seen = flash_times(decoded);
    const std::vector<double> heard = click_times(decoded);
    ASSERT_EQ(seen.size(), flashes);
    ASSERT_EQ(heard.size(), flashes);
    double largest_offset = 0;
    const double codec_delay = codec_delay_seconds(c);
    // A converted rate repeats or drops whole source frames: a flash shows on the first coded
    // picture at or after its source time, so it may come up to one coded period late.
    const double coded_period =
        1.0 / kFrameRateByCode[static_cast<std::size_t>(c.job.frame_rate_index + 1)];
    const bool converted = std::abs(coded_period - frame_period) > 1e-6;
    const double tolerance = converted ? coded_period : frame_period / 2;
    for (size_t i = 0; i < flashes; ++i) {
        EXPECT_NEAR(heard[i] - codec_delay, seen[i], tolerance)
            << "flash " << i << " seen at " << seen[i] << " s, heard at " << heard[i]
            << " s, less the codec's delay of " << codec_delay << " s";
        largest_offset = std::max(largest_offset, std::abs(heard[i] - codec_delay - seen[i]));
    }
    RecordProperty("largest_offset_ms", static_cast<int>(std::lround(largest_offset * 1000)));
    std::printf("    %-10s largest A/V offset %.1f ms (allowed: %.1f ms)\n", c.name,
                largest_offset * 1000, tolerance * 1000);
    if (!HasFailure()) fs::remove_all(dir);
}

JobRecipe recipe(int32_t family, int32_t slot, int32_t rate_index, int32_t kbps, int32_t vbr) {
    JobRecipe s;
    s.family = family;
    s.slot = slot;
    s.frame_rate_index = rate_index;
    s.video_kbps = kbps;
    s.vbr = vbr;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Systems, AvSync,
    testing::Values(SyncCase{"mpeg1", recipe(0, 1, 2, 1150, 0), 25, 1},
                    SyncCase{"vcd", recipe(0, 7, 3, 1150, 0), 30000, 1001},
                    SyncCase{"mpeg2", recipe(1, 7, 3, 4000, 1), 30000, 1001},
                    SyncCase{"dvd", recipe(1, 6, 2, 6000, 1), 25, 1, 48000},
                    SyncCase{"dvd_lpcm", recipe(1, 6, 3, 6000, 1), 30000, 1001, 48000,
                             zentrova::DvdAudio::Lpcm},
                    // Sources whose rate the target converts.
                    SyncCase{"vcd_from_25fps", recipe(0, 7, 3, 1150, 0), 25, 1},
                    SyncCase{"vcd_from_23976", recipe(0, 7, 3, 1150, 0), 24000, 1001},
                    SyncCase{"dvd_from_23976", recipe(1, 6, 3, 6000, 1), 24000, 1001, 48000}),
    [](const testing::TestParamInfo<SyncCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zentrova::system_test
