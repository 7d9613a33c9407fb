#pragma once

#include <cstdint>
#include <string>

#include "mux/mux_context.h"
#include "mux/stream_info.h"

namespace zentrova {

enum StreamSelection : int { kVideoOnly = 1, kAudioOnly = 2, kVideoAndAudio = 3 };

struct MultiplexInput {
    std::string video_units_path;
    std::string audio_units_path;
    VideoStreamInfo video_info;
    AudioStreamInfo audio_info;
    uint32_t video_unit_count = 0;
    uint32_t audio_unit_count = 0;
    int selection = kVideoAndAudio;
};

// Writes settings.output_path as a system stream (MPEG-1, VCD) or program stream
// (MPEG-2, DVD) from the elementary streams at settings.video_stream_path and
// settings.audio_stream_path and their units files, sector by sector. Both units files
// are deleted on every path. An abort request ends the stream early, properly closed,
// and still succeeds.
bool multiplex(const MuxContext& context, const MultiplexInput& input);

}  // namespace zentrova
