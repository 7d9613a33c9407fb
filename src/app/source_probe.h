#pragma once

#include <cstdint>
#include <string>

#include "app/probe_hook.h"
#include "common/reporter.h"

namespace zentrova {

// The main window's record of the last probed source; the same record the option rules,
// the batch list and the job list take (ProbedSource).
using SourceProbe = ProbedSource;

// Checks that `path` is a usable source, writes its description to the log through
// `reporter` and fills `probe`. True when the video is usable (the audio may be missing or
// unusable); on false `probe` may hold a mix of old and new values. The file is closed
// again before returning.
bool probe_source(const std::string& path, SourceProbe& probe, Reporter& reporter);

// The same, and on false `reason` says why in one line that names the file (for a command
// line's error stream).
// `audio_track` picks the audio stream (0: the first) when the source has several.
bool probe_source_with_reason(const std::string& path, SourceProbe& probe, Reporter& reporter,
                              std::string& reason, int audio_track = 0);

// Suggested video bit rate in kbit/s for a picture size and frame rate.
int32_t suggest_video_kbps(uint32_t width, uint32_t height, float frame_rate);

}  // namespace zentrova
