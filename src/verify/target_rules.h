#pragma once

// The rules of a target beyond the streams' own.
// DVD-Video: a program stream of 2048-byte packs at a mux rate up to 10.08 Mbit/s, a
// navigation pack before every group of pictures, 720/704/352 pixels wide at 576 or 288
// lines and 25 fps or 480 or 240 lines and 29.97 fps, video up to 9.8 Mbit/s, audio MPEG-1
// Layer II, AC-3 or LPCM at 48 kHz (LPCM also 96 kHz).
// Video CD: an MPEG-1 system stream of 2324-byte sectors opening with its system headers,
// 352x240 (29.97 or 23.976 fps) or 352x288 (25 fps) MPEG-1 video at 1150 kbit/s, and MPEG-1
// Layer II audio at 224 kbit/s and 44.1 kHz.
// MPEG-1 / MPEG-2: the video (and the packs) of that kind.
// Positions are file offsets.

#include <vector>

#include "verify/stream_facts.h"
#include "verify/verify_report.h"

namespace zentrova {

std::vector<VerifyCheck> check_target_rules(const StreamFacts& facts, VerifyTarget target);

}  // namespace zentrova
