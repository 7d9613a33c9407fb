#pragma once

// A DVD-Video image from DVD program streams: dvdauthor builds the VIDEO_TS folder (one
// title per file, or one title with the files as chapters; chapter points every N seconds,
// which dvdauthor puts at the next group of pictures), genisoimage writes the ISO image (with the
// UDF bridge players read), and the image is read back (VIDEO_TS.IFO, each title set's IFO and VOB
// present, the VOBs as large as the files). The files are verified against the DVD rules, PAL and
// NTSC are not mixed, and the single-layer capacity is checked before any work.

#include <functional>
#include <string>
#include <vector>

namespace zentrova {

struct DvdImageRequest {
    std::string output;  // the .iso file
    std::vector<std::string> files;
    double chapter_seconds = 0;  // 0: one chapter per title
    bool one_title = false;      // the files as chapters of one title
    std::string title = "ZENTROVA";
    // Files that fail a check go on the disc all the same (their verify line is logged).
    bool accept_failed_files = false;
    std::string work_dir;  // where VIDEO_TS is built (beside the output when empty)
};

struct DiscImageResult {
    bool ok = false;
    std::string error;
    uint64_t image_bytes = 0;
};

using DiscLog = std::function<void(const std::string&)>;

DiscImageResult build_dvd_image(const DvdImageRequest& request, const DiscLog& log);

// "5m", "90s", "1h", or minutes alone; 0 for text it cannot read.
double parse_chapter_interval(const std::string& text);

// dvdauthor's chapter list for a file of `seconds`: "0,5:00,10:00".
std::string chapter_list(double seconds, double interval);

}  // namespace zentrova
