#pragma once

// The disc authoring tools as judges of our DVD and Video CD files: dvdauthor builds a title
// set, vcdimager a Video CD image, and every line in which they warn or complain is
// returned. A tool that cannot be run is reported as such a line too, so a test never
// passes without the tool having looked at the file.

#include <string>
#include <vector>

namespace zentrova::testing {

// `dvdauthor -o DIR -t FILE`, then the table of contents (`dvdauthor -o DIR -T`, with
// VIDEO_FORMAT set to "NTSC" or "PAL"). DIR is made inside `work_dir` and removed again.
// Returns every output line that contains "WARN" or "ERR".
std::vector<std::string> dvdauthor_complaints(const std::string& mpeg_file,
                                              const std::string& work_dir, bool pal);

// `vcdimager -t vcd2 --cue-file=X.cue --bin-file=X.bin FILE` (a Video CD 2.0 image) with X
// inside `work_dir`, removed again. Returns every output line that warns or complains
// (vcdimager prefixes them with "++ WARN:", "** ERROR:" or "!! ..." ).
std::vector<std::string> vcdimager_complaints(const std::string& mpeg_file,
                                              const std::string& work_dir);

}  // namespace zentrova::testing
