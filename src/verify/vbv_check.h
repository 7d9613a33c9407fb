#pragma once

// The video buffer replayed from the stream alone, with the rate and buffer size its first
// sequence header states. A constant-rate stream fills the buffer at that rate from its
// first byte and each picture leaves it whole at the time its vbv_delay gives (the delay
// counts from the arrival of its picture start code); a variable-rate stream (vbv_delay
// 0xFFFF) fills it at the stated rate while it is not full, and its pictures leave a picture
// period apart once seven eighths of it have arrived.

#include <vector>

#include "verify/verify_report.h"
#include "verify/video_stream_scan.h"

namespace zentrova {

// Three checks: "VBV buffer" (underflow and overflow), "vbv_delay" (consecutive decoding
// times a picture period apart, or 0xFFFF throughout) and "Video rate" (the constant rate
// kept within one buffer over the stream, or no second of a variable-rate stream above the
// stated peak by more than one buffer). Positions are offsets in the video stream.
std::vector<VerifyCheck> check_video_buffer(const VideoScan& scan);

}  // namespace zentrova
