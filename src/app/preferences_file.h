#pragma once

#include <string>
#include <vector>

#include "common/preferences.h"

namespace zentrova {

inline constexpr const char* kPreferencesFileName = "zentrova.ini";

// The preferences file in the batch list's folder.
std::string preferences_path();

// Reads the file over `prefs`. A missing file changes nothing and is no problem; a key
// with a value it cannot take keeps its default and adds a line to `warnings` (file, line,
// key, value); unknown keys and sections are ignored so newer files still load.
void load_preferences(const std::string& path, Preferences& prefs,
                      std::vector<std::string>& warnings);

// Writes every key, through a temporary file renamed into place. False with a message
// naming the file and the reason in `error`.
bool save_preferences(const std::string& path, const Preferences& prefs, std::string& error);

// The INI text of the preferences (also what `save_preferences` writes).
std::string preferences_text(const Preferences& prefs);

// Names used in the file and on the command line ("studio", "fit", "lpcm", "high").
const char* colour_range_name(ColourRange v);
const char* scale_mode_name(ScaleMode v);
const char* dvd_audio_name(DvdAudio v);
const char* video_quality_name(VideoQuality v);
bool parse_colour_range(const std::string& text, ColourRange& v);
bool parse_scale_mode(const std::string& text, ScaleMode& v);
bool parse_dvd_audio(const std::string& text, DvdAudio& v);
bool parse_video_quality(const std::string& text, VideoQuality& v);

}  // namespace zentrova
