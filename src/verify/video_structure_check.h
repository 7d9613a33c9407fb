#pragma once

// The video stream's layout: "Sequence and GOP" (a sequence header first, consistent
// sequence headers, a group of pictures before the first picture, every group opening with
// an I-picture, the end code last) and "Pictures" (counts by type, no unknown types,
// temporal references that number each group's pictures once). Positions are offsets in the
// video stream.

#include <vector>

#include "verify/verify_report.h"
#include "verify/video_stream_scan.h"

namespace zentrova {

std::vector<VerifyCheck> check_video_structure(const VideoScan& scan);

}  // namespace zentrova
