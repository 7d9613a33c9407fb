#pragma once

// What a job will write, in words: frame size (and scaling), display aspect and why, frame
// rate (and conversion), colour range. The same lines serve `probe`, the window's Add and
// the job log, so all three say the same.

#include <string>
#include <vector>

#include "common/output_frame.h"
#include "common/preferences.h"
#include "common/system_type.h"

namespace zentrova {

struct OutputFacts {
    SystemType type = SystemType::Mpeg1;
    int32_t slot = 1;
    int32_t aspect_index = 0;     // the job's aspect list entry
    int32_t frame_rate_code = 0;  // 1..8
    float source_fps = 0.0f;
    SourceShape shape;
    ColourRange range = ColourRange::Studio;
    ScaleMode scale = ScaleMode::Off;
};

struct OutputPreview {
    FramePlan plan;
    double display_aspect = 0.0;
    std::string aspect_reason;
    bool rate_converted = false;
    std::string problem;  // why the job cannot be coded; empty when it can
};

OutputPreview preview_output(const OutputFacts& facts);

struct OptionState;
// The facts of the job the option state describes, under these preferences.
OutputFacts output_facts_for(const OptionState& state, const Preferences& prefs);

// Indented lines for the log ("   Output : 720x480, display 16:9 (source shape)").
std::vector<std::string> describe_output(const OutputFacts& facts, const OutputPreview& preview,
                                         const std::string& indent);

}  // namespace zentrova
