#pragma once

// The average video rate at which sources of a given length fill a disc, with the chosen
// audio beside them. A DVD's rate is what is left of the disc per second after the audio,
// the navigation packs (about two a second) and the pack and packet headers (about 2 %),
// and never above the disc's 9.8 Mbit/s video limit nor what the 10.08 Mbit/s mux rate
// leaves beside the audio. A Video CD's rate is fixed (1150 kbit/s): the plan says whether
// the sources fit.

#include <cstdint>
#include <string>

#include "disc/disc_capacity.h"

namespace zentrova {

struct BitRatePlan {
    bool fits = false;
    int32_t video_kbps = 0;
    double seconds = 0;         // of all the sources together
    double disc_seconds = 0;    // Video CD: what the disc holds at its fixed rates
    bool at_the_limit = false;  // DVD: the rate is the disc's ceiling, not what fills it
    std::string line;           // one line for the user
};

// `audio_kbps` 0 for sources without audio. `files` counts the titles or tracks.
BitRatePlan plan_video_rate(DiscKind disc, double seconds, int32_t audio_kbps, size_t files);

// A DVD rate below this cannot code a full-size picture watchably: the plan says it does not
// fit.
inline constexpr int32_t kLowestDvdVideoKbps = 1000;

}  // namespace zentrova
