// `zentrova-cli probe`: the probe's lines on stdout, a one-line reason on stderr, exit code.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

#include "avi_test_util.h"
#include "cli/probe_command.h"

namespace zentrova {
namespace {

using avi_test::TempDir;
using avi_test::write_fixture;

// Holds the exit code and the full text of both streams from one run.
struct ProbeRun {
    int code;
    std::string out, err;
};

// Runs the command on in-memory streams with default Preferences, so the test sees exactly what it
// would print.
ProbeRun probe(const std::string& path) {
    std::ostringstream out, err;
    const int code = cli::run_probe_command(path, "", Preferences{}, out, err);
    return {code, out.str(), err.str()};
}

// Each case starts from a 32x16, 10-frame file and changes one thing. A given line must appear
// somewhere on stdout, stdout must begin with the header naming the file, and stderr must be empty
// or a single line holding err_part. Refusals (cvid, a truncated header, 4096 pixels wide) exit 1.
// A file cut in its data still exits 0 with 6 frames, and a 16-bit rgb565 picture reports 24 bits
// per pixel.
TEST(ProbeCommand, EveryKindOfAvigenFile) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(avigen::AviDesc&)> set;
        int code;
        const char* out_part;  // a line the transcript must hold
        const char* err_part;  // empty: nothing on stderr
    };
    const std::vector<Case> cases = {
        {"plain", [](auto&) {}, 0, "   Bits per pixel = 24\n", ""},
        {"depth8", [](auto& d) { d.video.depth = 8; }, 0, "   Bits per pixel = 8\n", ""},
        {"depth16", [](auto& d) { d.video.depth = 16; }, 0, "   Bits per pixel = 16\n", ""},
        {"depth32", [](auto& d) { d.video.depth = 32; }, 0, "   Bits per pixel = 32\n", ""},
        {"rgb565", [](auto& d) { d.video.depth = 16, d.video.rgb565 = true; }, 0,
         "   Bits per pixel = 24\n", ""},
        {"stereo", [](auto& d) { d.audio.enabled = true; }, 0, "   Channels = 2\n", ""},
        {"opendml",
         [](auto& d) {
             // Three frames per part spreads the 10 frames over several RIFF parts, and the
             // reported total must still be 10.
             d.open_dml = true;
             d.frames_per_part = 3;
         },
         0, "   Total Video Frames = 10\n", ""},
        {"no_index", [](auto& d) { d.index = avigen::IndexKind::none; }, 0,
         "   Total Video Frames = 10\n", ""},
        {"thirty_streams", [](auto& d) { d.extra_streams = 29; }, 0, "   Total Video Frames = 10\n",
         ""},
        {"cvid", [](auto& d) { d.video.compression = avigen::fourcc("cvid"); }, 1,
         "    Could not retrieve video details!\n", "'cvid'"},
        {"truncated_header", [](auto& d) { d.breakage = avigen::Breakage::truncated_header; }, 1,
         "does not appear to be an AVI file!\n", "runs past the end"},
        {"truncated_data", [](auto& d) { d.breakage = avigen::Breakage::truncated_data; }, 0,
         "   Total Video Frames = 6\n", ""},
        {"index_outside", [](auto& d) { d.breakage = avigen::Breakage::index_outside_file; }, 0,
         "   Total Video Frames = 10\n", ""},
        {"wide", [](auto& d) { d.video.width = 4096, d.video.height = 2, d.video.frames = 1; }, 1,
         "    Horizontal width must < 4096!\n", "4096 pixels wide"},
    };
    for (const Case& c : cases) {
        avigen::AviDesc d;
        d.video.width = 32;
        d.video.height = 16;
        d.video.frames = 10;
        c.set(d);
        const std::string path = write_fixture(dir, std::string(c.name) + ".avi", d);
        const ProbeRun r = probe(path);
        // On a mismatch the whole transcript is printed with the case name.
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_part), std::string::npos) << c.name << "\n" << r.out;
        // rfind with position 0 can only match at the start, so this is a starts-with check.
        EXPECT_EQ(r.out.rfind(" \nAVI file :\n   " + path + "\n", 0), 0u) << c.name;
        if (*c.err_part == '\0') {
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            // The reason is prefixed with the program name and the path. The newline count of 1
            // keeps it to a single line.
            EXPECT_EQ(r.err.rfind("zentrova-cli: " + path + ": ", 0), 0u) << c.name << r.err;
            EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.name << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << r.err;
        }
    }
}

TEST(ProbeCommand, MissingFile) {
    TempDir dir;
    const std::string path = dir.file("gone.avi");
    const ProbeRun r = probe(path);
    EXPECT_EQ(r.code, 1);
    // A missing file still gets the opening header on stdout before the refusal line.
    EXPECT_EQ(r.out, " \nAVI file :\n   " + path + "\n    Could not open filename " + path + "!\n");
    EXPECT_EQ(r.err, "zentrova-cli: " + path + ": cannot open: the file does not exist\n");
}

}  // namespace
}  // namespace zentrova
