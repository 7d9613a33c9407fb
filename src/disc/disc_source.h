#pragma once

// What a disc image needs to know of each MPEG file before any work: its size, its
// duration, whether it is PAL or NTSC, and whether it keeps the disc's rules.

#include <cstdint>
#include <string>
#include <vector>

#include "verify/verify_report.h"

namespace zentrova {

struct DiscSource {
    std::string path;
    uint64_t bytes = 0;
    double seconds = 0;  // pictures / frame rate
    bool pal = false;    // 25 fps (else 29.97 or 23.976)
    bool has_video = false;
    VerifyReport report;  // against the disc's rules
};

// Reads and verifies every file against `target`; a file that cannot be read, or (unless
// `accept_failed` is set) fails a check, sets `error` (naming the file and the first
// failure) and returns false.
bool read_disc_sources(const std::vector<std::string>& paths, VerifyTarget target,
                       bool accept_failed, std::vector<DiscSource>& sources, std::string& error);

// A disc's volume name from a title: letters and digits in upper case, spaces and dashes
// as underscores, at most 32 characters ("ZENTROVA" when nothing is left).
std::string disc_volume_name(const std::string& title);

}  // namespace zentrova
