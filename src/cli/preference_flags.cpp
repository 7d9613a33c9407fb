/*
 * Adds the shared preference flags to a CLI11 command, and each flag writes into a
 * PreferenceOverrides through a callback. The overrides are then merged over the preferences file.
 * The callbacks keep references to the overrides object, so that object must outlive parsing.
 * effective_preferences is called after parsing to read the file and apply every override that was
 * set.
 */
#include "cli/preference_flags.h"

#include <ostream>
#include <string>
#include <vector>

#include "app/preferences_file.h"

namespace zentrova::cli {
namespace {

// A text option that parses into one of the enums of the preferences.
template <class E>
void add_choice(CLI::App& command, const char* flag, std::optional<E>& target,
                bool (*parse)(const std::string&, E&), const char* help) {
    // The callback keeps target by reference and parse by value. A text the parse function rejects
    // becomes a CLI11 ValidationError, so the command line is refused with that message and target
    // keeps its earlier value.
    command
        .add_option_function<std::string>(
            flag,
            [&target, parse](const std::string& text) {
                // The value starts value-initialised; it is copied to target only when parse
                // reports success.
                E value{};
                if (!parse(text, value)) throw CLI::ValidationError(text + " is not a choice");
                target = value;
            },
            help)
        ->type_name("TEXT");
}

}  // namespace

void add_preference_flags(CLI::App& command, PreferenceOverrides& o) {
    // --full-range and --studio-range write the same field, and neither flag excludes the other.
    command.add_flag_callback(
        "--full-range", [&o] { o.colour_range = ColourRange::Full; },
        "Full-range luma and chroma (0..255) instead of the studio range players expect");
    command.add_flag_callback(
        "--studio-range", [&o] { o.colour_range = ColourRange::Studio; },
        "Studio-range luma 16..235 and chroma 16..240 (the default)");
    add_choice(command, "--scale", o.scale, parse_scale_mode,
               "Picture scaling: off (default), fit (into the preset's frame, black bars) or "
               "crop (fill the frame)");
    add_choice(command, "--dvd-audio", o.dvd_audio, parse_dvd_audio,
               "DVD audio: mp2 (Layer II, default) or lpcm (16-bit PCM)");
    add_choice(command, "--quality", o.video_quality, parse_video_quality,
               "Video quality: standard (default, fastest) or high");
    // Users count tracks from 1 and the stored track is 0-based, so --audio-track 2 stores 1.
    // PositiveNumber rejects 0 and negative numbers, so a stored track is never below 0.
    command
        .add_option_function<int32_t>(
            "--audio-track", [&o](const int32_t& n) { o.audio_track = n - 1; },
            "Audio stream to encode of a source with several: 1 (default) for the first")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    command.add_flag_callback(
        "--two-pass", [&o] { o.two_pass = true; },
        "Variable bit rate in two passes at High quality; --kbps is then the average");
    command.add_flag_callback(
        "--one-pass", [&o] { o.two_pass = false; }, "Variable bit rate in one pass (the default)");
}

Preferences effective_preferences(const PreferenceOverrides& o, std::ostream& err) {
    Preferences prefs;
    std::vector<std::string> warnings;
    // Problems found while loading the file become warnings and do not stop the run; prefs keeps
    // whatever load_preferences left in it.
    load_preferences(preferences_path(), prefs, warnings);
    for (const std::string& w : warnings) err << "warning: " << w << "\n";
    // Only the overrides that were set replace the file's values; a flag that was not given leaves
    // the file's setting as it is.
    if (o.colour_range) prefs.colour_range = *o.colour_range;
    if (o.scale) prefs.scale = *o.scale;
    if (o.dvd_audio) prefs.dvd_audio = *o.dvd_audio;
    if (o.video_quality) prefs.video_quality = *o.video_quality;
    if (o.audio_track) prefs.audio_track = *o.audio_track;
    if (o.two_pass) prefs.two_pass = *o.two_pass;
    return prefs;
}

}  // namespace zentrova::cli
