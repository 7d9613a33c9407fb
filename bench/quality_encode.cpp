// One point of the quality table (bench/quality_table.sh): encodes an AVI file's video at a
// constant bit rate with a given GOP and video quality, and prints the pictures per second.
//
//   quality_encode SOURCE.avi OUTPUT.m2v mpeg1|mpeg2 KBPS N M standard|high THREADS [two-pass]
//
// With "two-pass" the stream is a variable-rate one of two passes averaging KBPS, under a
// ceiling of two and a half times that.
//
// MPEG-2 is Main Profile at Main Level (a DVD's stream without the DVD's fixed rate); MPEG-1
// is a constrained-parameters stream like a Video CD's at any rate.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "video/video_encoder.h"

namespace zentrova {
namespace {

class PrintingReporter final : public Reporter {
  public:
    void error(std::string_view text) override {
        std::fprintf(stderr, "error: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    void log(std::string_view) override {}
    void progress(int) override {}
};

EncodingSettings settings_for(bool mpeg2, double kbps, int n, int m, bool pal, VideoQuality q) {
    EncodingSettings s;
    s.system_type = mpeg2 ? SystemType::Mpeg2 : SystemType::Mpeg1;
    s.frame_rate_code = pal ? 3 : 4;
    s.video_format = 2;
    s.color_primaries = s.transfer_characteristics = pal ? 5 : 4;
    s.matrix_coefficients = 5;
    s.aspect_ratio_information = mpeg2 ? 2 : (pal ? 8 : 12);
    s.constrained_parameters_flag = mpeg2 ? 0 : 1;
    s.gop_size_n = n;
    s.ip_distance_m = m;
    s.bit_rate = kbps * 1000.0;
    s.max_bit_rate = kbps * 1000.0;
    s.constant_bit_rate = 1;
    s.vbv_buffer_size = mpeg2 ? 112 : 20;
    s.profile = 4;
    s.level = 8;
    s.chroma_format = 1;
    for (int t = 0; t < 3; ++t) {
        s.q_scale_type[t] = s.intra_vlc_format[t] = s.alternate_scan[t] = mpeg2 ? 1 : 0;
        s.frame_pred_frame_dct[t] = 1;
    }
    s.progressive_sequence = 1;
    s.progressive_frame = 1;
    s.source_frame_rate = pal ? 25.0f : 29.97f;
    s.source_bits_per_pixel = 24;
    s.video_quality = q;
    return s;
}

}  // namespace
}  // namespace zentrova

int main(int argc, char** argv) {
    using namespace zentrova;
    if (argc != 9 && !(argc == 10 && std::string(argv[9]) == "two-pass")) {
        std::fprintf(stderr,
                     "usage: %s SOURCE.avi OUTPUT mpeg1|mpeg2 KBPS N M standard|high THREADS "
                     "[two-pass]\n",
                     argv[0]);
        return 2;
    }
    const std::string source_path = argv[1];
    const bool mpeg2 = std::string(argv[3]) == "mpeg2";
    const VideoQuality quality =
        std::string(argv[7]) == "high" ? VideoQuality::High : VideoQuality::Standard;
    PrintingReporter reporter;
    SourceAvi source;
    if (!source.open(source_path, reporter)) return 1;
    const bool pal = std::fabs(source.source_fps() - 25.0f) < 0.1f;
    EncodingSettings s = settings_for(mpeg2, std::atof(argv[4]), std::atoi(argv[5]),
                                      std::atoi(argv[6]), pal, quality);
    if (argc == 10) {
        s.constant_bit_rate = 0;
        s.two_pass_bit_rate = s.bit_rate;
        s.bit_rate = s.max_bit_rate = 2.5 * s.two_pass_bit_rate;
    }
    s.source_path = source_path;
    s.video_stream_path = argv[2];
    AbortFlag abort{0};
    VideoEncoder encoder(EngineContext{s, reporter, abort}, source);
    encoder.set_threads(std::atoi(argv[8]));
    const auto start = std::chrono::steady_clock::now();
    if (!encoder.prepare() || !encoder.run()) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d pictures %.3f s %.1f fps\n", encoder.frame_count(), seconds,
                encoder.frame_count() / seconds);
    encoder.stop();
    source.close();
    return 0;
}
