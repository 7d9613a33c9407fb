// End-to-end time of one DVD job as the batch driver runs it: 10 seconds of 720x480
// 29.97 fps video (300 frames) with 44.1 kHz 16-bit stereo sound, encoded by the real
// engines in the driver's order (video, then audio, then the multiplexer), each stage timed
// on its own. The source AVI and every stream live in a scratch folder under /tmp; the
// first iteration is a warm-up that brings the source into the page cache.
//
// Counters: setup_s (opening the source and preparing the three engines), video_s, audio_s,
// mux_s (wall seconds per job), the same as processor seconds of all threads (*_cpu_s),
// mux_MBps and mux_cpu_MBps (output written per second of multiplexing); the benchmark's own
// time is the wall time of the whole job, set-up included.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/encoding_job.h"
#include "app/real_engines.h"
#include "app/system_setup.h"
#include "avigen/avi_writer.h"
#include "common/temp_name.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d =
            fs::temp_directory_path() / ("zentrova_bench_pipeline_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const std::string& source_path() {
    static const std::string path = [] {
        avigen::AviDesc d;
        d.video = {.width = 720, .height = 480, .rate = 30000, .scale = 1001, .frames = 300};
        d.audio.enabled = true;  // 44.1 kHz 16-bit stereo
        const std::string p = (scratch() / "source.avi").string();
        return avigen::write_avi(d, p).ok ? p : std::string();
    }();
    return path;
}

// Wall and processor seconds of each stage. The processor time counts every thread of the
// process, so on a busy machine it shows what the stages cost when the wall clock cannot.
struct StageSeconds {
    double setup = 0, video = 0, audio = 0, mux = 0;
    double setup_cpu = 0, video_cpu = 0, audio_cpu = 0, mux_cpu = 0;
};

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct StageClock {
    Clock::time_point wall = Clock::now();
    double cpu = process_cpu_seconds();
    void stop(double& wall_seconds, double& cpu_seconds) const {
        wall_seconds = std::chrono::duration<double>(Clock::now() - wall).count();
        cpu_seconds = process_cpu_seconds() - cpu;
    }
};

// One job with the driver's sequence of engine calls; false when a stage fails.
bool run_job(EncodingSettings& s, const EncodingJob& job, StageSeconds& t) {
    NullReporter reporter;
    AbortFlag abort{0};
    PipelineEngines engines = make_real_engines(EngineContext{s, reporter, abort});
    SetupDriverState driver;
    s.source_path = job.source_path;
    s.id_string = "Zentrova";
    configure_settings(job, Preferences{}, s, driver,
                       [](std::string_view prefix) { return make_temp_name(prefix); });
    s.audio_stream_path = make_temp_name("tmp_a");
    s.output_path = job.target_path;
    const StageClock setup_clock;
    if (!engines.video->open_source_avi() || !engines.video->prepare()) return false;
    const EncodingSettings& prepared = engines.video->prepared_settings();
    s.horizontal_size = prepared.horizontal_size;
    s.vertical_size = prepared.vertical_size;
    s.display_horizontal_size = prepared.display_horizontal_size;
    s.display_vertical_size = prepared.display_vertical_size;
    s.frame_rate = prepared.frame_rate;
    if (!engines.audio->prepare() || !engines.mux->prepare()) return false;
    setup_clock.stop(t.setup, t.setup_cpu);

    const StageClock video_clock;
    const bool video_ok = engines.video->run();
    video_clock.stop(t.video, t.video_cpu);
    const StageClock audio_clock;
    const bool audio_ok = engines.audio->run();
    audio_clock.stop(t.audio, t.audio_cpu);
    engines.audio->stop();
    engines.video->stop();
    engines.video->close_source_avi();
    if (!video_ok || !audio_ok) return false;

    s.mux_has_video = 1;
    s.mux_has_audio = 1;
    const StageClock mux_clock;
    const bool mux_ok = engines.mux->run();
    mux_clock.stop(t.mux, t.mux_cpu);
    engines.mux->stop();
    fs::remove(s.video_stream_path);
    fs::remove(s.audio_stream_path);
    return mux_ok;
}

// Argument: 1 variable rate (the preset's default), 0 constant rate at 9 Mbit/s.
void BM_DvdJob(benchmark::State& state) {
    if (source_path().empty()) {
        state.SkipWithError("cannot write the source clip");
        return;
    }
    ::setenv("TMP", scratch().c_str(), 1);
    EncodingJob job;
    job.source_path = source_path();
    job.target_path = (scratch() / "target.mpg").string();
    job.profile_family = 1;
    job.profile_slot = 6;
    job.vbr_enabled = static_cast<int32_t>(state.range(0));
    job.video_bit_rate_kbps = 9000;
    job.frame_rate_index = 3;  // 29.97
    job.source_frame_rate = 29.97f;
    job.audio_bit_rate_index = 11;  // 224 kbit/s
    job.aspect_index = 1;
    job.source_bits_per_pixel = 24;

    EncodingSettings settings;
    StageSeconds warm_up;
    if (!run_job(settings, job, warm_up)) {
        state.SkipWithError("the job failed");
        return;
    }
    StageSeconds sum;
    double output_bytes = 0;
    for (auto _ : state) {
        StageSeconds t;
        if (!run_job(settings, job, t)) {
            state.SkipWithError("the job failed");
            return;
        }
        state.SetIterationTime(t.setup + t.video + t.audio + t.mux);
        sum.setup += t.setup;
        sum.setup_cpu += t.setup_cpu;
        sum.video += t.video;
        sum.audio += t.audio;
        sum.mux += t.mux;
        sum.video_cpu += t.video_cpu;
        sum.audio_cpu += t.audio_cpu;
        sum.mux_cpu += t.mux_cpu;
        output_bytes += static_cast<double>(fs::file_size(job.target_path));
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["setup_s"] = sum.setup / n;
    state.counters["setup_cpu_s"] = sum.setup_cpu / n;
    state.counters["video_s"] = sum.video / n;
    state.counters["audio_s"] = sum.audio / n;
    state.counters["mux_s"] = sum.mux / n;
    state.counters["video_cpu_s"] = sum.video_cpu / n;
    state.counters["audio_cpu_s"] = sum.audio_cpu / n;
    state.counters["mux_cpu_s"] = sum.mux_cpu / n;
    state.counters["mux_MBps"] = output_bytes / sum.mux / 1e6;
    state.counters["mux_cpu_MBps"] = output_bytes / sum.mux_cpu / 1e6;
    state.SetLabel(state.range(0) ? "DVD VBR 9 Mbit/s, 300 frames 720x480"
                                  : "DVD CBR 9 Mbit/s, 300 frames 720x480");
    fs::remove(job.target_path);
    ::unsetenv("TMP");
}

BENCHMARK(BM_DvdJob)->Arg(1)->Arg(0)->ArgNames({"vbr"})->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace zentrova

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(zentrova::scratch());
    return 0;
}
