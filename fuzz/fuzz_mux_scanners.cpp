// Feeds arbitrary bytes to the multiplexer's video and audio scanners. The scanners read
// files, so each input goes to a temporary file first. The first byte picks the settings
// the scanners depend on (system type, I-picture marking, slow-source timing).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/encoding_settings.h"
#include "common/reporter.h"
#include "mux/audio_scan.h"
#include "mux/video_scan.h"

namespace {

std::string scratch_path(const char* stem) {
    return "/tmp/zentrova_fuzz_mux_" + std::to_string(::getpid()) + "_" + stem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zentrova;
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    ++data;
    --size;

    const std::string stream = scratch_path("stream");
    const std::string units = scratch_path("units");
    std::FILE* file = std::fopen(stream.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::fclose(file);
        return 0;
    }
    std::fclose(file);

    EncodingSettings settings;
    settings.mux_system_type = (choice & 1) ? SystemType::Dvd : SystemType::Mpeg1;
    settings.mux_dvd_i_picture_marking = (choice >> 1) & 1;
    settings.source_rate_below_23_5 = (choice >> 2) & 1;
    settings.source_rate_below_30 = (choice >> 3) & 1;
    settings.source_frame_rate = static_cast<float>(choice >> 4);
    NullReporter reporter;
    AbortFlag abort{0};
    const MuxContext context{settings, reporter, abort};

    VideoStreamInfo video;
    double start_delay = 0;
    uint32_t video_units = 0;
    scan_video(context, stream, units, video, start_delay, video_units, size);
    std::remove(units.c_str());

    AudioStreamInfo audio;
    uint32_t audio_units = 0;
    scan_audio(context, stream, units, audio, start_delay, audio_units, size);
    std::remove(units.c_str());
    std::remove(stream.c_str());
    return 0;
}
