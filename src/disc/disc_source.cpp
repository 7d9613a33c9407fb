/*
 * Turns each input path into a DiscSource: it maps the file, verifies it against the chosen disc
 * rules, and walks its program stream to time the video. It also derives a volume name from a
 * title. Sources come back in the order of the paths, and the first file that cannot be read or
 * fails a check stops the whole read.
 */
#include "disc/disc_source.h"

#include <cctype>

#include "verify/mapped_file.h"
#include "verify/program_stream_walker.h"
#include "verify/stream_verifier.h"
#include "verify/video_stream_scan.h"

namespace zentrova {

// Other characters are dropped, and the 32-character cap is checked after each append: "My film -
// 2" becomes "MY_FILM___2".
std::string disc_volume_name(const std::string& title) {
    std::string name;
    for (const char c : title) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u))
            name += static_cast<char>(std::toupper(u));
        else if (c == ' ' || c == '_' || c == '-')
            name += '_';
        if (name.size() == 32) break;
    }
    return name.empty() ? "ZENTROVA" : name;
}

bool read_disc_sources(const std::vector<std::string>& paths, VerifyTarget target,
                       bool accept_failed, std::vector<DiscSource>& sources, std::string& error) {
    // Earlier contents are discarded; after a failure the vector holds the files read before the
    // failing one.
    sources.clear();
    for (const std::string& path : paths) {
        DiscSource s;
        s.path = path;
        MappedFile file;
        std::string why;
        if (!file.open(path, why)) {
            error = path + ": cannot be read: " + why;
            return false;
        }
        s.bytes = file.bytes().size();
        s.report = verify_stream(file.bytes(), target, path);
        if (!s.report.passed() && !accept_failed) {
            error = path + ": " + verify_report_line(s.report);
            return false;
        }
        const WalkedStream walked = walk_program_stream(file.bytes());
        // Stream 0xE0 is the first MPEG video stream; a file without it keeps has_video false and
        // seconds 0.
        if (const auto v = walked.payloads.find(0xE0); v != walked.payloads.end()) {
            const VideoScan scan = scan_video_stream(v->second);
            if (!scan.sequences.empty()) {
                // Duration is the picture count over the first sequence header's rate, for example
                // 750 pictures at 25 fps give 30 s; rate code 3 is 25 fps, hence PAL.
                const double fps = frame_rate_for_code(scan.sequences.front().frame_rate_code);
                s.has_video = fps > 0;
                s.pal = scan.sequences.front().frame_rate_code == 3;
                s.seconds = fps > 0 ? static_cast<double>(scan.pictures.size()) / fps : 0;
            }
        }
        sources.push_back(std::move(s));
    }
    return true;
}

}  // namespace zentrova
