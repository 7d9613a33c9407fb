#pragma once

// What picture a job writes: its size, where the source lands in it, and the display aspect
// that goes with it. Pure functions shared by the option rules, the job summary and the
// video encoder, so all three always agree.

#include <array>
#include <cstdint>
#include <string>

#include "common/preferences.h"
#include "common/system_type.h"

namespace zentrova {

// The largest picture an output kind codes: MPEG-1 syntax below 4096 each way; MPEG-2 by
// level (4 High, 6 High 1440, 8 Main, 10 Low).
struct FrameLimits {
    int32_t max_width = 0;
    int32_t max_height = 0;
};
FrameLimits frame_limits(SystemType type, int32_t level);
// "DVD", "Video CD", "MPEG-1", "MPEG-2 at Main Level" and the like, for messages.
std::string output_kind_name(SystemType type, int32_t level);

// MPEG-1 pel_aspect_ratio by code - 1 (pel height over pel width).
inline constexpr std::array<double, 14> kMpeg1PelAspect = {1.0,    0.6735, 0.7031, 0.7615, 0.8055,
                                                           0.8437, 0.8935, 0.9375, 0.9815, 1.0255,
                                                           1.0695, 1.1250, 1.1575, 1.2015};

// The source picture: its size and, when the file states it, its display aspect x:y.
struct SourceShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stated_aspect_x = 0;  // 0:0 = not stated (square pixels assumed)
    int32_t stated_aspect_y = 0;

    bool aspect_stated() const { return stated_aspect_x > 0 && stated_aspect_y > 0; }
    // Width over height as the source is meant to be seen.
    double display_aspect() const;
};

// The default entry of the aspect list (0-based, the job's aspect_index) for a source:
// MPEG-2 kinds take the display aspect nearest to the source's shape (4:3, 16:9, or 2.21:1
// above about 2.1, which DVD does not have); Video CD the 4:3 pel aspect of its 525- or
// 625-line frame; the other MPEG-1 kinds the pel aspect that keeps the source's pixels as
// they are (square unless the file states otherwise).
int32_t default_aspect_index(SystemType type, bool pal_rate, const SourceShape& source);

// Display aspect (width over height) that a decoder shows for a frame of width x height with
// this aspect entry.
double written_display_aspect(SystemType type, int32_t aspect_index, int32_t width, int32_t height);
// "16:9", "4:3", "2.21:1", or "1.78:1" for other values.
std::string display_aspect_text(double aspect);

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The coded picture of a job and how the source maps into it.
struct FramePlan {
    int32_t width = 0;          // horizontal_size
    int32_t height = 0;         // vertical_size
    Rect source;                // the part of the source that is used
    Rect picture;               // where that part lands in the frame (the rest is black)
    bool scaled = false;        // source and picture sizes differ: a scaler runs
    bool odd_size_cut = false;  // an odd width or height lost its last column or row
    bool fits = true;           // the frame is within the kind's limits
    FrameLimits limits;
};

// Plans the frame: without scaling the source size (odd sizes lose one column or row);
// with Fit or Crop, Video CD and DVD frames (352x240/288, 720x480/576 by `pal_rate`) hold
// the source at the display aspect of `aspect_index` with black bars (Fit) or cut to fill
// the frame (Crop); the other kinds keep the source size, or scale it down to their
// largest picture.
FramePlan plan_frame(SystemType type, int32_t level, bool pal_rate, const SourceShape& source,
                     int32_t aspect_index, ScaleMode mode);

// Why a source cannot be coded by a kind (names the limit and the way out), or "".
std::string frame_size_problem(const FramePlan& plan, const SourceShape& source,
                               const std::string& kind_name);

}  // namespace zentrova
