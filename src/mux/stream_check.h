#pragma once

#include <cstdint>
#include <string>

#include "mux/mux_context.h"

namespace zentrova {

// Size in bytes of an elementary stream file. Reports "Input file %s was not found.",
// "Error searching input file %s." or "Error getting size of input file %s.".
bool stream_file_size(const std::string& path, Reporter& reporter, uint64_t& size);

struct StreamSizes {
    uint64_t video = 0;
    uint64_t audio = 0;
};

// Checks that the video stream (settings.video_stream_path) starts with a sequence header
// and that the audio stream (settings.audio_stream_path) is MPEG audio or holds an AC-3
// sync word, and measures both files.
bool check_streams(const MuxContext& context, bool has_video, bool has_audio, StreamSizes& sizes);

}  // namespace zentrova
