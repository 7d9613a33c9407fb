// End-to-end video encoding speed: an avigen clip held in memory (so the disk is not
// measured) encoded to /dev/null with the DVD preset at 720x480 29.97 and the VCD preset at
// 352x240, with the reference and the fast kernels, on one and on two threads, in Standard
// and High quality. Reports pictures per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "avigen/avi_writer.h"
#include "video/video_encoder.h"

namespace zentrova {
namespace {

constexpr uint32_t kFrames = 60;

EncodingSettings preset(bool dvd) {
    EncodingSettings s;
    s.system_type = dvd ? SystemType::Dvd : SystemType::Vcd;
    s.frame_rate_code = 4;
    s.video_format = 2;
    s.color_primaries = s.transfer_characteristics = 4;
    s.matrix_coefficients = 5;
    s.aspect_ratio_information = dvd ? 2 : 12;
    s.constrained_parameters_flag = dvd ? 0 : 1;
    s.gop_size_n = dvd ? 12 : 15;
    s.ip_distance_m = 3;
    s.bit_rate = dvd ? 9000000.0 : 1150000.0;
    s.max_bit_rate = dvd ? 9000000.0 : 1151929.0;
    s.constant_bit_rate = 1;
    s.vbv_buffer_size = dvd ? 112 : 20;
    s.profile = 4;
    s.level = 8;
    s.chroma_format = 1;
    for (int t = 0; t < 3; ++t) {
        s.q_scale_type[t] = s.intra_vlc_format[t] = s.alternate_scan[t] = dvd ? 1 : 0;
        s.frame_pred_frame_dct[t] = dvd ? 0 : 1;
    }
    s.source_frame_rate = 29.97f;
    s.source_bits_per_pixel = 24;
    s.id_string = "Zentrova";
    s.video_stream_path = "/dev/null";
    return s;
}

const std::vector<uint8_t>& clip(bool dvd) {
    static const std::vector<uint8_t> dvd_clip = [] {
        avigen::AviDesc d;
        d.video = {.width = 720, .height = 480, .rate = 30000, .scale = 1001, .frames = kFrames};
        return avigen::build_avi(d);
    }();
    static const std::vector<uint8_t> vcd_clip = [] {
        avigen::AviDesc d;
        d.video = {.width = 352, .height = 240, .rate = 30000, .scale = 1001, .frames = kFrames};
        return avigen::build_avi(d);
    }();
    return dvd ? dvd_clip : vcd_clip;
}

// Arguments: dvd (1) or vcd (0), fast kernels (1) or reference (0), threads, High quality (1)
// or Standard (0).
void BM_VideoEncode(benchmark::State& state) {
    const bool dvd = state.range(0) == 1;
    EncodingSettings settings = preset(dvd);
    if (state.range(3) == 1) settings.video_quality = VideoQuality::High;
    NullReporter reporter;
    AbortFlag abort{0};
    int64_t pictures = 0;
    SourceAvi source;
    if (!source.open_memory(clip(dvd), "clip.avi", reporter)) {
        state.SkipWithError("cannot open the clip");
        return;
    }
    VideoEncoder encoder(EngineContext{settings, reporter, abort}, source);
    encoder.force_kernels(state.range(1) == 1);
    encoder.set_threads(static_cast<int>(state.range(2)));
    for (auto _ : state) {
        if (!encoder.prepare() || !encoder.run()) {
            state.SkipWithError("encoding failed");
            return;
        }
        pictures += encoder.frame_count();
        encoder.stop();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(dvd ? "DVD 720x480" : "VCD 352x240") +
                   (state.range(1) ? " fast" : " reference") +
                   (state.range(2) == 2 ? " 2 threads" : " 1 thread") +
                   (state.range(3) == 1 ? " High" : ""));
}

BENCHMARK(BM_VideoEncode)
    ->ArgsProduct({{1, 0}, {0, 1}, {1, 2}, {0, 1}})
    ->ArgNames({"dvd", "fast", "threads", "high"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zentrova

BENCHMARK_MAIN();
