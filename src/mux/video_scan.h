#pragma once

#include <cstdint>
#include <string>

#include "mux/mux_context.h"
#include "mux/stream_info.h"

namespace zentrova {

// Start delay before the first video unit is known (larger than any real PTS).
inline constexpr double kNoStartDelay = 8589934590.0;

// Frame period in seconds for a sequence header's frame_rate_code: the standard rates,
// 25 fps for codes outside 1..8, and the source's own rate for slow MPEG-1 sources.
double video_frame_period(const EncodingSettings& settings, uint32_t frame_rate_code);

// Cuts the video elementary stream into access units (one per coded frame) and writes
// their records to a new units file at `units_path`. `start_delay` receives the smallest
// PTS, `unit_count` the number of records written. The units file is removed on failure.
bool scan_video(const MuxContext& context, const std::string& stream_path,
                const std::string& units_path, VideoStreamInfo& info, double& start_delay,
                uint32_t& unit_count, uint64_t file_size);

}  // namespace zentrova
