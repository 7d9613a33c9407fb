// Audio encoder speed: the whole Layer II encoder on 44.1 kHz stereo at 224 kbit/s, as a
// multiple of real time, and its hot kernels (filter bank per set, model 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "audio/analysis_filter_bank.h"
#include "audio/audio_encoder.h"
#include "audio/audio_kernels.h"
#include "audio/pcm_source.h"
#include "audio/psychoacoustic_model.h"
#include "common/encoding_settings.h"
#include "common/reporter.h"

namespace {

using namespace zentrova;
using namespace zentrova::audio;

// Music-like 16-bit stereo PCM: a few tones with vibrato over some noise.
std::vector<int16_t> program_material(int64_t frames) {
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames * 2));
    std::mt19937 random(42);
    std::normal_distribution<double> noise(0.0, 600.0);
    const double tones[] = {220.0, 554.4, 1318.5, 3520.0, 9000.0};
    for (int64_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / 44100.0;
        double l = 0.0;
        double r = 0.0;
        for (int i = 0; i < 5; ++i) {
            const double f = tones[i] * (1.0 + 0.003 * std::sin(2 * std::numbers::pi * 5 * t));
            const double a = 4000.0 / (i + 1);
            l += a * std::sin(2 * std::numbers::pi * f * t);
            r += a * std::sin(2 * std::numbers::pi * f * 1.01 * t + i);
        }
        pcm[static_cast<std::size_t>(2 * n)] = static_cast<int16_t>(std::lround(l + noise(random)));
        pcm[static_cast<std::size_t>(2 * n + 1)] =
            static_cast<int16_t>(std::lround(r + noise(random)));
    }
    return pcm;
}

class BufferSource final : public PcmSource {
  public:
    explicit BufferSource(const std::vector<int16_t>& pcm) : pcm_(pcm) {}
    PcmFormat format() const override { return {1, 2, 44100, 16, 4}; }
    int64_t length_frames() const override { return static_cast<int64_t>(pcm_.size() / 2); }
    PcmReadResult read(int64_t start, int64_t count, void* buffer, std::size_t size) override {
        const int64_t n =
            std::min({count, length_frames() - start, static_cast<int64_t>(size / 4)});
        if (n <= 0) return {};
        std::memcpy(buffer, pcm_.data() + 2 * start, static_cast<std::size_t>(n * 4));
        return {n, n * 4};
    }

  private:
    const std::vector<int16_t>& pcm_;
};

// Real time factor: seconds of audio coded per second of the encoding thread's CPU time
// (the encoder runs on one core; CPU time stays meaningful on a shared machine).
void BM_EncodeStereo224(benchmark::State& state) {
    constexpr double kSeconds = 10.0;
    const auto pcm = program_material(static_cast<int64_t>(kSeconds * 44100));
    EncodingSettings settings;
    settings.audio_layer = 2;
    settings.audio_bit_rate_kbps = 224;
    settings.audio_stream_path =
        (std::filesystem::temp_directory_path() / "zentrova_bench_audio.mp2").string();
    NullReporter reporter;
    AbortFlag abort{0};
    AudioEncoder encoder(settings, reporter, abort);
    for (auto _ : state) {
        BufferSource source(pcm);
        encoder.set_source(&source);
        if (!encoder.prepare() || !encoder.run()) state.SkipWithError("encoding failed");
        encoder.stop();
    }
    state.counters["x_realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(settings.audio_stream_path);
}
BENCHMARK(BM_EncodeStereo224)->Unit(benchmark::kMillisecond);

// One frame of one channel through the filter bank (36 steps), per kernel set.
void filter_bank_frame(benchmark::State& state, const AudioKernels* kernels) {
    if (kernels == nullptr) {
        state.SkipWithError("kernel set not available");
        return;
    }
    AnalysisFilterBank bank(*kernels);
    bank.reset();
    const auto pcm = program_material(1152);
    std::vector<int16_t> left(1152);
    for (int i = 0; i < 1152; ++i)
        left[static_cast<std::size_t>(i)] = pcm[static_cast<std::size_t>(2 * i)];
    double out[36 * 32];
    for (auto _ : state) {
        bank.steps(0, left.data(), 36, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK_CAPTURE(filter_bank_frame, c, &audio_kernels_for(CpuLevel::c));
BENCHMARK_CAPTURE(filter_bank_frame, avx2, &audio_kernels_for(CpuLevel::avx2));
BENCHMARK_CAPTURE(filter_bank_frame, avx512, &audio_kernels_for(CpuLevel::avx512));

// One model call (two 1024-line spectra) for one channel.
void BM_PsychoacousticModel(benchmark::State& state) {
    PsychoacousticModel model;
    model.reset();
    const auto pcm = program_material(1152);
    std::vector<int16_t> left(1152);
    for (int i = 0; i < 1152; ++i)
        left[static_cast<std::size_t>(i)] = pcm[static_cast<std::size_t>(2 * i)];
    std::vector<int16_t> history(kHistorySize);
    SubbandSmr smr;
    for (auto _ : state) {
        model.compute(left.data(), history.data(), 0, 44100.0, smr);
        benchmark::DoNotOptimize(smr);
    }
}
BENCHMARK(BM_PsychoacousticModel);

}  // namespace

BENCHMARK_MAIN();
