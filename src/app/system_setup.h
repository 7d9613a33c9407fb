#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/encoding_job.h"
#include "common/encoding_settings.h"
#include "common/preferences.h"

namespace zentrova {

// What the set-up writes into the driver besides the settings.
struct SetupDriverState {
    int32_t current_job_video_only = 0;
    std::string video_temp_path;  // kept across jobs; replaced only when a new one is made
};

using TempNameFunction = std::function<std::string(std::string_view prefix)>;

// Which output kind a job's preset selects; nullopt-like Reserved for unknown combinations.
SystemType system_type_for(const EncodingJob& job);
SystemType system_type_for(int32_t family, int32_t slot);
// The MPEG-2 level a preset codes at (4 High, 6 High 1440, 8 Main, 10 Low; MPEG-1 kinds 8).
int32_t level_for(SystemType type, int32_t slot);

// Fills the settings of the job about to run (the per-system set-up). Combinations of
// family and slot that name no preset leave everything as it was and return false.
bool configure_settings(const EncodingJob& job, const Preferences& prefs,
                        EncodingSettings& settings, SetupDriverState& driver,
                        const TempNameFunction& make_temp);

// Whether a multiplexing pass runs for these settings: always with audio and for DVD and
// Video CD (a disc takes nothing else); otherwise video-only only for MPEG-1 kinds whose
// source is slower than 23.5 fps (those need a system stream to carry their timing).
bool multiplexing_runs(const EncodingSettings& settings, bool video_only);

}  // namespace zentrova
