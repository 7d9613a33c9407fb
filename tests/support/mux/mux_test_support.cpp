/*
 * Test helpers for the multiplexer: a temporary folder that deletes itself, and the multiplexer
 * settings used for each system type.
 */
#include "support/mux/mux_test_support.h"

#include <atomic>
#include <random>

#include <unistd.h>

namespace zentrova::testing {

ScratchDir::ScratchDir() {
    // The process id keeps parallel test processes apart, and the shared counter gives each
    // ScratchDir in one process its own name, e.g. zentrova_mux_4711_0 and then
    // zentrova_mux_4711_1.
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("zentrova_mux_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // A folder left by an earlier process with the same id is emptied first, so files() sees only
    // what this test wrote.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> ScratchDir::files() const {
    std::vector<std::string> names;
    // Lists only the top level, in the order the directory iterator yields, which is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        names.push_back(entry.path().filename().string());
    return names;
}

EncodingSettings mux_settings_for(SystemType type) {
    EncodingSettings s;
    s.system_type = type;
    s.mux_system_type = type;
    // These two values are the same for every system type; the switch sets the rest, and any type
    // not listed takes the default branch.
    s.mux_packets_per_pack = 1;
    s.mux_audio_buffer_kb = 4;
    switch (type) {
        case SystemType::Vcd:
            s.mux_sector_size = 2324;
            s.mux_video_buffer_kb = 46;
            s.mux_rate_fixed = 3528;
            s.mux_video_delay_ms = s.mux_audio_delay_ms = 344;
            s.mux_start_delay_sectors = 30;
            s.mux_vcd_audio_stuffing = 1;
            break;
        case SystemType::Dvd:
            s.mux_sector_size = 2048;
            s.mux_video_buffer_kb = 232;
            s.mux_rate_fixed = 25200;
            s.mux_video_delay_ms = s.mux_audio_delay_ms = 180;
            s.mux_dvd_i_picture_marking = 1;
            s.mux_private_stream_2 = 1;
            s.mux_timestamp_mode = 2;
            break;
        case SystemType::Mpeg2:
            s.mux_sector_size = 2048;
            s.mux_video_buffer_kb = 224;
            break;
        default:
            s.mux_sector_size = 2048;
            s.mux_video_buffer_kb = 46;
            break;
    }
    return s;
}

}  // namespace zentrova::testing
