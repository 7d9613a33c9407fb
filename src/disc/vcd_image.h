#pragma once

// A Video CD 2.0 image (bin and cue) from Video CD system streams through vcdimager, one
// track per file. The files are verified against the Video CD rules and the 80-minute
// capacity is checked before any work; the image is read back (a track per file in the cue
// sheet, a bin file of whole raw sectors).

#include <string>
#include <vector>

#include "disc/dvd_image.h"

namespace zentrova {

struct VcdImageRequest {
    std::string cue;  // OUT.cue; the bin file is OUT.bin beside it
    std::vector<std::string> files;
    std::string title = "ZENTROVA";
    // Files that fail a check go on the disc all the same (their verify line is logged).
    bool accept_failed_files = false;
};

DiscImageResult build_vcd_image(const VcdImageRequest& request, const DiscLog& log);

}  // namespace zentrova
