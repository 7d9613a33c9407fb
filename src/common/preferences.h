#pragma once

#include <cstdint>

namespace zentrova {

// Program-wide choices beyond the option dialog. They live in one INI file next to the batch
// list (app/preferences_file.h); a command line can override them for one run.

// Studio range is what every MPEG decoder assumes (Y 16..235, Cb/Cr 16..240); full range
// maps RGB 0..255 straight onto 0..255.
enum class ColourRange : int32_t { Studio = 0, Full = 1 };

// Off keeps the source size; Fit scales into the preset's frame keeping the display
// aspect (black bars where needed); Crop fills the frame and cuts what sticks out.
enum class ScaleMode : int32_t { Off = 0, Fit = 1, Crop = 2 };

// The audio of DVD targets: MPEG-1 Layer II or 16-bit linear PCM, both at 48 kHz.
enum class DvdAudio : int32_t { Layer2 = 0, Lpcm = 1 };

// Standard is the fast described encoder; High spends more search and look-ahead.
enum class VideoQuality : int32_t { Standard = 0, High = 1 };

struct Preferences {
    ColourRange colour_range = ColourRange::Studio;
    ScaleMode scale = ScaleMode::Off;
    DvdAudio dvd_audio = DvdAudio::Layer2;
    VideoQuality video_quality = VideoQuality::Standard;
    // Variable-rate jobs in two passes (High quality): the job's bit rate is the average,
    // the preset's ceiling the maximum.
    bool two_pass = false;
    bool verify_output = true;  // every job checks its own output at the end
    // Which audio stream of a source with several is encoded, 0 for the first. A command
    // line's choice for its run (--audio-track); never stored in the preferences file.
    int32_t audio_track = 0;

    bool operator==(const Preferences&) const = default;
};

}  // namespace zentrova
