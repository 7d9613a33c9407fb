// Source audio the program decodes (MP3 made by LAME; AC-3, ADPCM, float, 32-bit, 24-bit at
// 44.1 kHz and six-channel PCM written by ffmpeg as test inputs) encoded to DVD with the
// command line: ffmpeg's decode of our output must match ffmpeg's own decode of the source
// audio, at the same time (sync) and close in level and shape (SNR).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/decoded_audio_source.h"
#include "avi/avi_file.h"
#include "avigen/avi_writer.h"
#include "conformance/audio/decoder_oracle.h"
#include "support/process_scratch_dir.h"
#include "support/shell_command.h"

namespace zentrova::testing {
namespace {

using audio::testing::compare_with_source;
using audio::testing::Comparison;
using audio::testing::run_decoder;

struct AudioCase {
    const char* name;
    uint16_t channels;  // of the PCM avigen writes first
    uint32_t rate;
    const char* ffmpeg;   // audio options that make the source; empty: LAME's MP3
    const char* decoder;  // what probe names
    // Measured SNR less about 3 dB; the Layer II coding of the sweep sets the level (plain
    // 16-bit PCM measures 23.08 dB).
    double floor_db;
    // Our decoder against ffmpeg's: the largest sample difference and the SNR floor
    // (measured: PCM forms, MS ADPCM and the six-channel downmix exact; MP3 1 and 100.8 dB;
    // AC-3 7 and 84.2 dB, downmixed 5.1 40 and 70.0 dB; IMA ADPCM 104 and 59.1 dB, since
    // ffmpeg reconstructs with an exact product where the IMA decoder adds shifted steps).
    int worst_difference = 65535;
    double decoder_floor_db = 0;
};

// Best match of `b` against `a` with either one late; the delay is positive when b lags.
Comparison best_match(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const Comparison late = compare_with_source(a, b, 2, 1600);
    Comparison early = compare_with_source(b, a, 2, 1600);
    early.delay = -early.delay;
    return late.snr_db >= early.snr_db ? late : early;
}

constexpr int kLayer2Delay = 481;

class DecodedAudioToDvd : public ::testing::TestWithParam<AudioCase> {};

// The source file of a case: avigen's clip with its audio made into the case's coding.
std::string make_source(const AudioCase& c, const std::string& dir) {
    const std::string base = dir + "/" + c.name + "_pcm.avi", mp3 = dir + "/" + c.name + ".mp3";
    const std::string src = dir + "/" + c.name + ".avi";
    avigen::AviDesc d;
    d.video.width = 352;
    d.video.height = 240;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 90;
    d.video.compression = avigen::fourcc("I420");
    d.audio.enabled = true;
    d.audio.channels = c.channels;
    d.audio.sample_rate = c.rate;
    d.audio.signal = avigen::AudioSignal::sweep;
    const avigen::WriteResult w = avigen::write_avi(d, base);
    EXPECT_TRUE(w.ok) << w.error;
    std::string make;
    if (*c.ffmpeg == 0) {
        const CommandOutput lame = run_command(
            std::string(AVIGEN_PATH) + " --size 352x240 --rate 30000/1001 --frames 90 --audio " +
            std::to_string(c.rate) + ":" + std::to_string(c.channels) + ":16:sweep --mp3 " + mp3 +
            " " + dir + "/" + c.name + "_unused.avi");
        EXPECT_EQ(lame.status, 0) << lame.text;
        make = "ffmpeg -nostdin -v error -y -i " + base + " -i " + mp3 +
               " -map 0:v -map 1:a -c copy " + src;
    } else {
        make = "ffmpeg -nostdin -v error -y -i " + base + " -c:v copy " + c.ffmpeg + " " + src;
    }
    const CommandOutput made = run_command(make);
    EXPECT_EQ(made.status, 0) << made.text;
    for (const std::string& f : {base, mp3, dir + "/" + c.name + "_unused.avi"})
        std::filesystem::remove(f);
    return src;
}

TEST_P(DecodedAudioToDvd, FfmpegHearsTheSourceAudioInTime) {
    const AudioCase& c = GetParam();
    const std::string dir = process_scratch_dir("zentrova_decoded_audio").string();
    const std::string src = make_source(c, dir), out = dir + "/" + c.name + ".mpg";
    ASSERT_FALSE(::testing::Test::HasFailure());

    const CommandOutput probe = run_command(std::string(ZENTROVA_CLI_PATH) + " probe " + src);
    ASSERT_EQ(probe.status, 0) << probe.text;
    EXPECT_NE(probe.text.find(std::string("   Decoder = ") + c.decoder), std::string::npos)
        << probe.text;
    EXPECT_EQ(probe.text.find("not used"), std::string::npos) << probe.text;

    const CommandOutput enc = run_command(std::string(ZENTROVA_CLI_PATH) + " encode " + src +
                                          " -o " + out + " --preset dvd --yes");
    ASSERT_EQ(enc.status, 0) << enc.text;
    EXPECT_EQ(enc.text.find("corrupt audio samples"), std::string::npos) << enc.text;

    const std::string pcm = " -map 0:a -ac 2 -ar 48000 -f s16le -";
    const auto ours = run_decoder("ffmpeg -nostdin -v error -i " + out + pcm, out + ".err");
    const auto theirs = run_decoder("ffmpeg -nostdin -v error -i " + src + pcm, src + ".err");
    ASSERT_TRUE(ours.ok) << ours.diagnostics;
    ASSERT_TRUE(theirs.ok) << theirs.diagnostics;
    // Present for the whole clip (3 s at 48 kHz, within a Layer II frame)...
    EXPECT_NEAR(static_cast<double>(ours.samples.size()),
                static_cast<double>(theirs.samples.size()), 2 * 1152 * 2)
        << c.name;
    // ...in time (the Layer II filter bank's own 481 samples, as for plain PCM), and the same
    // sound.
    const Comparison m = best_match(theirs.samples, ours.samples);
    std::printf("%s: delay %d samples, %.2f dB\n", c.name, m.delay, m.snr_db);
    EXPECT_EQ(m.delay, kLayer2Delay) << c.name << ": out of step with the picture";
    EXPECT_GT(m.snr_db, c.floor_db) << c.name;
    std::filesystem::remove(src);
    std::filesystem::remove(out);
}

TEST_P(DecodedAudioToDvd, DecoderGivesWhatFfmpegDecodes) {
    // Our decoders against ffmpeg's on the source itself, before any coding of ours: PCM
    // forms and ADPCM to the last bit (24- and 32-bit rounded to 16), MP3 and AC-3 within
    // their decoders' rounding; a downmix within the two programs' level choices.
    const AudioCase& c = GetParam();
    const std::string dir = process_scratch_dir("zentrova_decoded_audio").string();
    const std::string src = make_source(c, dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto opened = avi::AviFile::open(src);
    ASSERT_TRUE(opened) << opened.error;
    std::string refusal;
    const int stream = opened.file->find_stream(avi::StreamKind::audio);
    auto decoded = audio::DecodedAudioSource::open(*opened.file, stream, refusal);
    ASSERT_TRUE(decoded) << refusal;
    const int channels = decoded->format().channels;
    std::vector<int16_t> ours(static_cast<size_t>(decoded->length_frames() + 4096) * channels);
    const audio::PcmReadResult r =
        decoded->read(0, decoded->length_frames() + 4096, ours.data(), ours.size() * 2);
    ours.resize(static_cast<size_t>(r.frames) * channels);
    const auto theirs = run_decoder("ffmpeg -nostdin -v error -i " + src + " -map 0:a -ac " +
                                        std::to_string(channels) + " -f s16le -",
                                    src + ".err");
    ASSERT_TRUE(theirs.ok) << theirs.diagnostics;
    EXPECT_NEAR(static_cast<double>(r.frames),
                static_cast<double>(theirs.samples.size() / channels), 1152)
        << c.name << ": the length the stream header gives";
    const size_t n = std::min(ours.size(), theirs.samples.size());
    int worst = 0;
    double signal = 0, error = 0;
    for (size_t i = 0; i < n; ++i) {
        const int e = ours[i] - theirs.samples[i];
        worst = std::max(worst, std::abs(e));
        signal += static_cast<double>(theirs.samples[i]) * theirs.samples[i];
        error += static_cast<double>(e) * e;
    }
    const double snr = error == 0 ? 200 : 10 * std::log10(signal / error);
    std::printf("%s: worst %d, %.2f dB against ffmpeg's decode\n", c.name, worst, snr);
    EXPECT_LE(worst, c.worst_difference) << c.name;
    EXPECT_GT(snr, c.decoder_floor_db) << c.name;
    std::filesystem::remove(src);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodedAudioToDvd,
    ::testing::Values(
        AudioCase{"mp3", 2, 48000, "", "MPEG audio Layer 3 (libmpg123)", 20, 2, 90},
        AudioCase{"mp3_mono_44k", 1, 44100, "", "MPEG audio Layer 3 (libmpg123)", 20, 2, 90},
        AudioCase{"ac3", 2, 48000, "-c:a ac3 -b:a 384k", "AC-3 (liba52)", 19.5, 16, 75},
        AudioCase{"ac3_5_1", 6, 48000, "-c:a ac3 -b:a 448k", "AC-3 (liba52)", 19.5, 64, 60},
        AudioCase{"ms_adpcm", 2, 48000, "-c:a adpcm_ms", "MS ADPCM", 17.5, 0, 190},
        AudioCase{"ima_adpcm", 2, 44100, "-c:a adpcm_ima_wav", "IMA ADPCM", 17.5, 128, 55},
        AudioCase{"float", 2, 48000, "-c:a pcm_f32le", "PCM float 32-bit", 20, 0, 190},
        AudioCase{"s32", 2, 48000, "-c:a pcm_s32le", "PCM 32-bit", 20, 0, 190},
        AudioCase{"s24_44k", 2, 44100, "-c:a pcm_s24le", "PCM 24-bit", 20, 0, 190},
        AudioCase{"pcm_5_1", 6, 48000, "-c:a pcm_s16le",
                  "PCM 16-bit, 6 channels downmixed to stereo", 20, 0, 190}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DecodedAudioTracks, AudioTrackPicksTheStream) {
    // Two audio streams: a tone in 16-bit PCM first, the sweep in AC-3 second. The first is
    // the default; --audio-track 2 encodes the second, and probe says which is used.
    const std::string dir = process_scratch_dir("zentrova_decoded_audio").string();
    const AudioCase sweep{"track2", 2, 48000, "-c:a ac3 -b:a 384k", "AC-3 (liba52)", 0};
    const std::string second = make_source(sweep, dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string tone = dir + "/track1.avi", src = dir + "/tracks.avi";
    avigen::AviDesc d;
    d.video.width = 352;
    d.video.height = 240;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 90;
    d.video.compression = avigen::fourcc("I420");
    d.audio.enabled = true;
    d.audio.sample_rate = 48000;
    ASSERT_TRUE(avigen::write_avi(d, tone).ok);
    const CommandOutput made = run_command("ffmpeg -nostdin -v error -y -i " + tone + " -i " +
                                           second + " -map 0:v -map 0:a -map 1:a -c copy " + src);
    ASSERT_EQ(made.status, 0) << made.text;

    const CommandOutput probe =
        run_command(std::string(ZENTROVA_CLI_PATH) + " probe " + src + " --audio-track 2");
    EXPECT_NE(probe.text.find("   Track = 2 of 2"), std::string::npos) << probe.text;
    EXPECT_NE(probe.text.find("   Decoder = AC-3 (liba52)"), std::string::npos) << probe.text;

    const std::string pcm = " -ac 2 -ar 48000 -f s16le -";
    const auto wanted =
        run_decoder("ffmpeg -nostdin -v error -i " + src + " -map 0:a:1" + pcm, src + ".err");
    ASSERT_TRUE(wanted.ok) << wanted.diagnostics;
    for (const int track : {1, 2}) {
        const std::string out = dir + "/tracks" + std::to_string(track) + ".mpg";
        const CommandOutput enc =
            run_command(std::string(ZENTROVA_CLI_PATH) + " encode " + src + " -o " + out +
                        " --preset dvd --yes --audio-track " + std::to_string(track));
        ASSERT_EQ(enc.status, 0) << enc.text;
        const auto ours =
            run_decoder("ffmpeg -nostdin -v error -i " + out + " -map 0:a" + pcm, out + ".err");
        ASSERT_TRUE(ours.ok) << ours.diagnostics;
        const Comparison m = best_match(wanted.samples, ours.samples);
        if (track == 2) {
            EXPECT_EQ(m.delay, kLayer2Delay);
            EXPECT_GT(m.snr_db, 19.5) << "track 2 is not the sweep";
        } else {
            EXPECT_LT(m.snr_db, 3) << "track 1 sounds like the sweep of track 2";
        }
        std::filesystem::remove(out);
    }
    const CommandOutput missing =
        run_command(std::string(ZENTROVA_CLI_PATH) + " encode " + src + " -o " + dir +
                    "/none.mpg --preset dvd --yes --audio-track 3");
    EXPECT_NE(missing.text.find("the source has no audio track 3 (it has 2)"), std::string::npos)
        << missing.text;
    for (const std::string& f : {second, tone, src, dir + "/none.mpg"}) std::filesystem::remove(f);
}

}  // namespace
}  // namespace zentrova::testing
