#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zentrova {

// What the option rules, the batch list and the job list take from a probed source. The
// fields mirror the source probe's record; callers hand in the probe as a function so the
// loader and the models can be driven by fakes in tests.
struct ProbedSource {
    int32_t suggested_video_kbps = 0;
    int32_t has_usable_audio = 0;
    int32_t is_stereo = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bits_per_pixel = 0;
    uint32_t length_frames = 0;
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t bits_per_sample = 0;
    float frame_rate = 0.0f;
    int32_t audio_track_count = 0;  // audio streams in the file
    // The display aspect the file states for its frames ('vprp'); 0:0 when it does not.
    int32_t display_aspect_x = 0;
    int32_t display_aspect_y = 0;
    // Why the audio cannot be encoded (see unused_audio_reason); empty when it can.
    std::string unused_audio_reason;
    // Frames the headers announce but the file does not hold (see missing_frames_reason).
    std::string missing_frames_reason;
};

// Probes `path`; true and `probe` filled when the file is a usable source.
using ProbeFunction = std::function<bool(const std::string& path, ProbedSource& probe)>;

// Length in whole seconds: frame count over the frame rate rounded to the nearest integer.
// A rate that rounds to 0 gives 0 seconds instead of a division by zero.
uint32_t duration_seconds(uint32_t length_frames, float frame_rate);

}  // namespace zentrova
