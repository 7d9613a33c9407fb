#pragma once

// Reads any MPEG-1 system stream, MPEG-2 program stream, video elementary stream or MPEG
// audio elementary stream, ours or not, and runs every check that applies: the multiplex
// (packs, clock, time stamps, start offset, the decoder's input buffers), the video
// (structure, pictures, its buffer replayed) and the rules of `target`.

#include <span>
#include <string>

#include "common/system_type.h"
#include "verify/verify_report.h"

namespace zentrova {

VerifyReport verify_stream(std::span<const uint8_t> bytes, VerifyTarget target,
                           const std::string& path = {});
// The same on a file; a file that cannot be read gives one failed "File" check.
VerifyReport verify_file(const std::string& path, VerifyTarget target);

// The rules an encoding job's output is held to.
VerifyTarget verify_target_for(SystemType type);

}  // namespace zentrova
