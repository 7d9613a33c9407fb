#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>

#include "common/preferences.h"

namespace zentrova::cli {

// Preferences given on a command line; each overrides the preferences file for this run.
struct PreferenceOverrides {
    std::optional<ColourRange> colour_range;
    std::optional<ScaleMode> scale;
    std::optional<DvdAudio> dvd_audio;
    std::optional<VideoQuality> video_quality;
    std::optional<int32_t> audio_track;  // 0-based
    std::optional<bool> two_pass;
};

// --full-range / --studio-range, --scale, --dvd-audio, --quality, --audio-track.
void add_preference_flags(CLI::App& command, PreferenceOverrides& overrides);

// The preferences file (problems in it reported on `err`) with the overrides on top.
Preferences effective_preferences(const PreferenceOverrides& overrides, std::ostream& err);

}  // namespace zentrova::cli
