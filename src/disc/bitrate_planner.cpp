/*
 * Works out the average video rate that fills one disc with sources of a given total length. The
 * result is a BitRatePlan with a one-line summary. A Video CD, marked by a capacity of zero bytes,
 * gets fixed rates; the plan only checks whether the running time fits in its sectors, played at
 * 75 a second. For a DVD the usable bits are spread over the running time, less header overhead,
 * audio and navigation packs. That rate is then capped by the video limit and the multiplex limit.
 */
#include "disc/bitrate_planner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zentrova {

namespace {

constexpr double kHeaderShare = 0.02;                        // pack and packet headers
// Two 2048-byte packs each second come to 32.768 kbit/s.
constexpr double kNavigationKbps = 2.0 * 2048 * 8 / 1000.0;  // two navigation packs a second
constexpr double kDvdVideoLimitKbps = 9800;
constexpr double kDvdMuxLimitKbps = 10080;
constexpr int32_t kVcdVideoKbps = 1150;
constexpr int32_t kVcdAudioKbps = 224;

// Formats seconds as minutes with one decimal: 5430 seconds gives "90.5 min".
std::string minutes(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f min", seconds / 60.0);
    return text;
}

}  // namespace

BitRatePlan plan_video_rate(DiscKind kind, double seconds, int32_t audio_kbps, size_t files) {
    const DiscCapacity& disc = disc_capacity(kind);
    BitRatePlan plan;
    plan.seconds = seconds;
    char text[200];
    if (disc.bytes == 0) {
        // Video CD: 75 sectors a second whatever the content.
        const double sectors = static_cast<double>(disc.sectors) -
                               static_cast<double>(disc.reserved) -
                               static_cast<double>(kVcdTrackGap * files);
        // Clamped so that many files or a large reserve cannot give a negative running time.
        plan.disc_seconds = std::max(0.0, sectors / 75.0);
        plan.video_kbps = kVcdVideoKbps;
        plan.fits = seconds <= plan.disc_seconds;
        std::snprintf(text, sizeof text,
                      "%s: video %d kbit/s and audio %d kbit/s (fixed); the sources last %s of "
                      "the %s the disc holds%s",
                      std::string(disc.name).c_str(), kVcdVideoKbps, kVcdAudioKbps,
                      minutes(seconds).c_str(), minutes(plan.disc_seconds).c_str(),
                      plan.fits ? "" : ": they do not fit");
        plan.line = text;
        return plan;
    }
    if (seconds <= 0) {
        plan.line = "the sources have no length";
        return plan;
    }
    const double usable_kbit = static_cast<double>(disc.bytes - disc.reserved) * 8.0 / 1000.0;
    // Say 4.5e9 usable bytes: that is 36,000,000 kbit, times 0.98 gives 35,280,000, and over 7200
    // seconds 4900 kbit/s. Less 224 kbit/s of audio and 32.768 kbit/s of navigation, that fills
    // 4643 kbit/s of video.
    const double per_second = usable_kbit * (1.0 - kHeaderShare) / seconds;
    const double fill = per_second - audio_kbps - kNavigationKbps;
    // With 224 kbit/s of audio, the multiplex cap is 10080 * 0.98 - 256.768 = 9621.6 kbit/s, below
    // the 9800 video limit, so the multiplex cap applies.
    const double ceiling = std::min(
        kDvdVideoLimitKbps, kDvdMuxLimitKbps * (1.0 - kHeaderShare) - audio_kbps - kNavigationKbps);
    // Short sources want more than the ceiling; the rate is capped, and part of the disc stays
    // empty.
    plan.at_the_limit = fill > ceiling;
    plan.video_kbps = static_cast<int32_t>(std::floor(std::min(fill, ceiling)));
    plan.fits = plan.video_kbps >= kLowestDvdVideoKbps;
    std::snprintf(text, sizeof text,
                  "%s: %s of sources with %d kbit/s audio: video %d kbit/s on average%s",
                  std::string(disc.name).c_str(), minutes(seconds).c_str(), audio_kbps,
                  std::max(0, plan.video_kbps),
                  plan.at_the_limit ? " (the disc's limit; the disc is not filled)"
                  : plan.fits       ? ""
                                    : ": too low for a DVD picture, the sources do not fit");
    plan.line = text;
    return plan;
}

}  // namespace zentrova
