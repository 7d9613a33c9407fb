#pragma once

// Raw input the Unix way: YUV4MPEG2 pictures (4:2:0, 4:2:2, 4:4:4 or luma only, 8 bits, from
// standard input or a file) and, to go with them, a RIFF WAVE file. Both are spooled into a
// temporary AVI file (the pictures as I420 or YUY2 frames, the sound as stored) that the
// encoder then takes like any source: the frame count is known only at the end of a pipe.
//
//   SpoolResult r = spool_piped_input("-", "sound.wav", temp_avi_path);
//   if (!r.ok) fail(r.error);   // "YUV4MPEG2: 10-bit samples ('C420p10') are not taken"

#include <cstdint>
#include <istream>
#include <string>

namespace zentrova {

struct SpoolResult {
    bool ok = false;
    std::string error;
    uint32_t frames = 0;
    std::string description;  // "720x480 4:2:0 at 30000:1001, top field first"
};

// `video` is "-" for standard input or a path; `wav` may be empty (no audio).
SpoolResult spool_piped_input(const std::string& video, const std::string& wav,
                              const std::string& avi_path);
// The same from an open stream (for tests).
SpoolResult spool_piped_input(std::istream& video, const std::string& wav,
                              const std::string& avi_path);

}  // namespace zentrova
