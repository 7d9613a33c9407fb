/*
 * Builds a DVD-Video ISO in a fixed order. It reads and verifies the sources, refuses missing
 * video or mixed PAL and NTSC, and checks single-layer capacity. It then writes a dvdauthor
 * project into a scratch folder and runs dvdauthor, then genisoimage. Finally it deletes the
 * folder and reads the image back with isoinfo. Each step stops at the first failure with
 * result.error set, and the log callback gets one line per source and per step.
 */
#include "disc/dvd_image.h"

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

// Escapes the characters that would break a double-quoted attribute; apostrophes pass unchanged
// because every attribute written here uses double quotes.
std::string xml_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One titleset behind an empty menu: with one_title every file is a cell of a single pgc,
// otherwise each file gets its own pgc. Paths are made absolute against this process's current
// directory.
std::string dvdauthor_xml(const DvdImageRequest& r, const std::vector<DiscSource>& sources,
                          const std::string& dest, bool pal) {
    std::string xml = "<dvdauthor dest=\"" + xml_text(dest) + "\">\n  <vmgm />\n  <titleset>\n";
    xml += "    <titles>\n      <video format=\"" + std::string(pal ? "pal" : "ntsc") + "\" />\n";
    auto vob = [&](const DiscSource& s) {
        return "        <vob file=\"" + xml_text(fs::absolute(s.path).string()) + "\" chapters=\"" +
               chapter_list(s.seconds, r.chapter_seconds) + "\" />\n";
    };
    if (r.one_title) {
        xml += "      <pgc>\n";
        for (const DiscSource& s : sources) xml += vob(s);
        xml += "      </pgc>\n";
    } else {
        for (const DiscSource& s : sources) xml += "      <pgc>\n" + vob(s) + "      </pgc>\n";
    }
    return xml + "    </titles>\n  </titleset>\n</dvdauthor>\n";
}

// Names and sizes of the image's VIDEO_TS files, as isoinfo lists them.
std::vector<std::pair<std::string, uint64_t>> image_listing(const std::string& iso,
                                                            std::string& error) {
    std::vector<std::pair<std::string, uint64_t>> files;
    // isoinfo -l prints ls-style lines grouped under "Directory listing of /PATH/" headers.
    const ToolRun run = run_tool({"isoinfo", "-l", "-i", iso});
    if (run.status != 0) {
        error = tool_failure("isoinfo", run);
        return files;
    }
    std::istringstream in(run.output);
    bool in_video_ts = false;
    for (std::string line; std::getline(in, line);) {
        // Each header switches collection on or off, so only the entries under /VIDEO_TS/ are
        // kept.
        if (line.rfind("Directory listing of ", 0) == 0) {
            in_video_ts = line.find("/VIDEO_TS/") != std::string::npos;
            continue;
        }
        const size_t bracket = line.find(']');
        // Lines beginning with '-' are regular files; directories begin with 'd' and are skipped.
        if (!in_video_ts || line.empty() || line[0] != '-' || bracket == std::string::npos)
            continue;  // regular files of VIDEO_TS only
        std::istringstream fields(line);
        std::string mode, links, owner, group;
        uint64_t size = 0;
        // The size is the fifth whitespace field, and the name follows the ']'. It is cut at ';'
        // or a space, so "VIDEO_TS.IFO;1" is kept as "VIDEO_TS.IFO".
        fields >> mode >> links >> owner >> group >> size;
        std::string name = line.substr(bracket + 1);
        name.erase(0, name.find_first_not_of(' '));
        name = name.substr(0, name.find_first_of("; "));
        files.emplace_back(name, size);
    }
    return files;
}

bool check_image(const std::string& iso, const std::vector<DiscSource>& sources, bool one_title,
                 const DiscLog& log, std::string& error) {
    const auto files = image_listing(iso, error);
    // Relies on error being empty on entry, since only image_listing's failure may set it here.
    if (!error.empty()) return false;
    auto size_of = [&](const std::string& name) -> int64_t {
        for (const auto& [n, s] : files)
            if (n == name) return static_cast<int64_t>(s);
        return -1;
    };
    // size_of gives -1 for an absent file, so missing and zero-byte IFOs are refused alike.
    if (size_of("VIDEO_TS.IFO") <= 0) {
        error = "the image has no VIDEO_TS/VIDEO_TS.IFO";
        return false;
    }
    if (size_of("VTS_01_0.IFO") <= 0) {
        error = "the image has no title set (VTS_01_0.IFO)";
        return false;
    }
    uint64_t vob_bytes = 0, input_bytes = 0;
    // Counts title VOBs such as VTS_01_1.VOB and leaves out the menu VOB VTS_01_0.VOB through the
    // "_0" test at offset 6.
    for (const auto& [name, size] : files)
        if (name.rfind("VTS_", 0) == 0 && name.size() > 9 &&
            name.substr(name.size() - 4) == ".VOB" && name.substr(6, 2) != "_0")
            vob_bytes += size;
    for (const DiscSource& s : sources) input_bytes += s.bytes;
    // dvdauthor fills the navigation packs in place: the title VOBs are the files, give or
    // take the end codes and a few sectors.
    const double ratio = input_bytes > 0 ? static_cast<double>(vob_bytes) / input_bytes : 0;
    // The VOBs must lie within 2 % of the inputs: 1,000 MB of files allow 980 to 1,020 MB. With no
    // input bytes the ratio is 0 and the check fails.
    if (ratio < 0.98 || ratio > 1.02) {
        error = "the image's title VOBs hold " + disc_size_text(vob_bytes) + " for " +
                disc_size_text(input_bytes) + " of MPEG files";
        return false;
    }
    log("Read back: VIDEO_TS.IFO, " + std::to_string(files.size()) + " files, title VOBs " +
        disc_size_text(vob_bytes) + (one_title ? ", one title" : ""));
    return true;
}

}  // namespace

// "90s" gives 90, "5m" and "5" give 300, and "1h" gives 3600. "5x" gets scale 0 and "5mm" has two
// trailing characters, so both give 0, as do zero and negative values.
double parse_chapter_interval(const std::string& text) {
    if (text.empty()) return 0;
    char unit = 'm';
    double value = 0;
    size_t used = 0;
    try {
        value = std::stod(text, &used);
    } catch (...) {
        return 0;
    }
    if (used < text.size()) {
        if (used + 1 != text.size()) return 0;
        unit = text[used];
    }
    const double scale = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : 0;
    return value > 0 ? value * scale : 0;
}

// For 700 s every 300 s, t=300 and t=600 are added and 900 is not below 700, giving
// "0,0:05:00,0:10:00". A point exactly at the end is left out, and fractions of a second are
// truncated.
std::string chapter_list(double seconds, double interval) {
    std::string list = "0";
    if (interval <= 0) return list;
    for (double t = interval; t < seconds; t += interval) {
        const auto whole = static_cast<long>(t);
        char point[32];
        std::snprintf(point, sizeof point, ",%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
        list += point;
    }
    return list;
}

DiscImageResult build_dvd_image(const DvdImageRequest& r, const DiscLog& log) {
    DiscImageResult result;
    if (r.files.empty()) {
        result.error = "no MPEG files given";
        return result;
    }
    std::vector<DiscSource> sources;
    if (!read_disc_sources(r.files, VerifyTarget::Dvd, r.accept_failed_files, sources,
                           result.error))
        return result;
    for (const DiscSource& s : sources) {
        log(s.path + ": " + verify_report_line(s.report));
        if (!s.has_video) {
            result.error = s.path + ": no video (a DVD title needs pictures)";
            return result;
        }
        // Every file is compared with the first; each verify line is logged before its checks, so
        // files up to the failing one appear in the log.
        if (s.pal != sources.front().pal) {
            result.error =
                "The files mix PAL (25 fps) and NTSC (29.97 fps): " + sources.front().path +
                " is " + (sources.front().pal ? "PAL" : "NTSC") + ", " + s.path + " is " +
                (s.pal ? "PAL" : "NTSC") + ". A DVD holds one of them.";
            return result;
        }
    }
    const bool pal = sources.front().pal;

    // Capacity first: the files, plus room for the file system and the IFO files.
    std::vector<uint64_t> sizes;
    for (const DiscSource& s : sources) sizes.push_back(s.bytes);
    // Always checked against the single-layer disc.
    const CapacityCheck capacity = check_capacity(sizes, DiscKind::Dvd5);
    log(capacity.line);
    if (!capacity.fits) {
        result.error = "The files do not fit on a single-layer DVD (4.7 GB).";
        return result;
    }

    const fs::path output = fs::absolute(r.output);
    // With no work_dir, "/out/film.iso" builds in "/out/film.iso.dvd". Whatever that folder holds
    // is deleted first, so stale VIDEO_TS files cannot reach the image.
    const fs::path work = r.work_dir.empty()
                              ? output.parent_path() / (output.filename().string() + ".dvd")
                              : fs::path(r.work_dir);
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    // Only the creation is judged: create_directories resets ec on success, so a failed removal is
    // not reported.
    if (ec) {
        result.error = "cannot make the folder " + work.string() + ": " + ec.message();
        return result;
    }
    const fs::path dvd = work / "dvd";
    const fs::path xml_path = work / "dvdauthor.xml";
    {
        // The inner scope closes the stream so the whole project is on disk before dvdauthor reads
        // it.
        std::ofstream xml(xml_path);
        xml << dvdauthor_xml(r, sources, dvd.string(), pal);
    }
    log("dvdauthor: " + std::to_string(sources.size()) +
        (r.one_title ? " chapters of one title" : " titles") + (pal ? ", PAL" : ", NTSC"));
    // VIDEO_FORMAT is passed ahead of the inherited environment, so it wins over any value already
    // set.
    const ToolRun author = run_tool({"dvdauthor", "-x", xml_path.string()},
                                    {std::string("VIDEO_FORMAT=") + (pal ? "PAL" : "NTSC")});
    if (author.status != 0) {
        result.error = tool_failure("dvdauthor", author);
        fs::remove_all(work, ec);
        return result;
    }
    fs::remove(output, ec);
    log("genisoimage: " + output.string());
    const ToolRun image =
        run_tool({"genisoimage", "-quiet", "-dvd-video", "-V", disc_volume_name(r.title), "-o",
                  output.string(), dvd.string()});
    // The scratch folder goes before the status is checked, on success and failure alike.
    fs::remove_all(work, ec);
    if (image.status != 0) {
        result.error = tool_failure("genisoimage", image);
        return result;
    }
    // Reads the finished ISO, not the scratch folder, which is already gone.
    if (!check_image(output.string(), sources, r.one_title, log, result.error)) return result;
    result.image_bytes = fs::file_size(output, ec);
    log("Image " + output.string() + ": " + disc_size_text(result.image_bytes) + " (" +
        std::to_string(result.image_bytes) + " bytes)");
    result.ok = true;
    return result;
}

}  // namespace zentrova
