#pragma once

// Everything the verifier's checks read from one file, gathered once: the multiplex (when
// the file is a system or program stream), the video stream's headers, the audio streams'
// formats, and the way back from an elementary stream offset to the file's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/start_codes.h"
#include "verify/audio_format.h"
#include "verify/program_stream_walker.h"
#include "verify/video_stream_scan.h"

namespace zentrova {

struct AudioStreamFacts {
    uint32_t key = 0;  // stream id, or 0xBD00 | sub-stream id
    AudioFormat format;
    int64_t file_offset = -1;  // of the packet that carries the first frame header
};

struct StreamFacts {
    std::optional<WalkedStream> walked;  // set for system and program streams
    std::optional<VideoScan> video;
    std::vector<AudioStreamFacts> audio;
    uint64_t file_size = 0;

    bool multiplexed() const { return walked.has_value(); }
    bool program_stream() const {
        return walked && !walked->packs.empty() && walked->packs.front().mpeg2;
    }
    // File offset of a byte of the video elementary stream (itself for an elementary
    // stream file).
    int64_t video_file_offset(uint64_t es_offset) const;
};

}  // namespace zentrova
