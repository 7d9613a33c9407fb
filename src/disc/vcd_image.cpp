/*
 * Builds a Video CD 2.0 bin and cue image. It verifies the sources, checks the 80-minute capacity
 * and removes any old image. It then runs vcdimager with one track per file, in the order given,
 * and inspects the cue sheet and bin file it wrote. Each step stops at the first failure with
 * result.error set and logs its line.
 */
#include "disc/vcd_image.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "disc/disc_capacity.h"
#include "disc/disc_source.h"
#include "disc/external_tool.h"

namespace zentrova {

namespace fs = std::filesystem;

namespace {

// Counts cue lines holding both TRACK and MODE2/2352, and looks for a FILE line naming the bin
// file.
bool check_image(const fs::path& cue, const fs::path& bin, size_t files, const DiscLog& log,
                 std::string& error) {
    std::ifstream in(cue);
    size_t mode2_tracks = 0;
    bool names_bin = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("TRACK") != std::string::npos && line.find("MODE2/2352") != std::string::npos)
            ++mode2_tracks;
        if (line.find("FILE") != std::string::npos &&
            line.find(bin.filename().string()) != std::string::npos)
            names_bin = true;
    }
    std::error_code ec;
    const uint64_t bytes = fs::file_size(bin, ec);
    // A missing file sets ec. A size of 23,520,000 bytes passes as 10,000 raw sectors of 2352
    // bytes.
    if (ec || bytes == 0 || bytes % kCdRawSector != 0) {
        error = "the bin file " + bin.string() + " is not whole raw sectors";
        return false;
    }
    // One data track for the file system, then one per MPEG file.
    if (!names_bin || mode2_tracks != files + 1) {
        error = "the cue sheet lists " + std::to_string(mode2_tracks) + " tracks for " +
                std::to_string(files) + " files";
        return false;
    }
    log("Read back: " + std::to_string(mode2_tracks) + " tracks, " +
        std::to_string(bytes / kCdRawSector) + " sectors");
    return true;
}

}  // namespace

DiscImageResult build_vcd_image(const VcdImageRequest& r, const DiscLog& log) {
    DiscImageResult result;
    if (r.files.empty()) {
        result.error = "no MPEG files given";
        return result;
    }
    std::vector<DiscSource> sources;
    if (!read_disc_sources(r.files, VerifyTarget::Vcd, r.accept_failed_files, sources,
                           result.error))
        return result;
    for (const DiscSource& s : sources) log(s.path + ": " + verify_report_line(s.report));

    std::vector<uint64_t> sizes;
    for (const DiscSource& s : sources) sizes.push_back(s.bytes);
    // Always checked against the 80-minute disc.
    const CapacityCheck capacity = check_capacity(sizes, DiscKind::Vcd80);
    log(capacity.line);
    if (!capacity.fits) {
        result.error = "The files do not fit on an 80-minute CD.";
        return result;
    }

    const fs::path cue = fs::absolute(r.cue);
    // "/out/film.cue" gives "/out/film.bin"; a cue path without an extension gets ".bin" appended
    // for the bin.
    fs::path bin = cue;
    bin.replace_extension(".bin");
    std::error_code ec;
    fs::remove(cue, ec);  // vcdimager warns about images it overwrites
    fs::remove(bin, ec);
    // "-t vcd2" selects Video CD 2.0 and "-l" sets the volume label.
    std::vector<std::string> args = {"vcdimager",
                                     "-t",
                                     "vcd2",
                                     "-l",
                                     disc_volume_name(r.title),
                                     "--cue-file=" + cue.string(),
                                     "--bin-file=" + bin.string()};
    for (const DiscSource& s : sources) args.push_back(s.path);
    log("vcdimager: " + std::to_string(sources.size()) + " tracks");
    const ToolRun run = run_tool(args);
    if (run.status != 0) {
        result.error = tool_failure("vcdimager", run);
        return result;
    }
    if (!check_image(cue, bin, sources.size(), log, result.error)) return result;
    result.image_bytes = fs::file_size(bin, ec);
    log("Image " + bin.string() + ": " + disc_size_text(result.image_bytes) + " (" +
        std::to_string(result.image_bytes) + " bytes), cue " + cue.string());
    result.ok = true;
    return result;
}

}  // namespace zentrova
