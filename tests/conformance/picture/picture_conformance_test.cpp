// What a viewer sees: files made as a user makes them (`zentrova-cli encode`) are decoded to
// RGB by ffmpeg the standard way and compared with the source: colours, the picture's place
// in the frame, its size, its display aspect, and what is refused before any work starts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "avigen/avi_writer.h"
#include "avigen/test_content.h"
#include "support/process_scratch_dir.h"
#include "support/shell_command.h"

namespace zentrova::picture_test {
namespace {

namespace fs = std::filesystem;

// One scratch root per process, made on the first call and shared by every later one; each test
// case gets its own subfolder under it, created when missing.
std::string work_dir(const std::string& name) {
    static const fs::path dir = process_scratch_dir("zentrova_picture");
    const fs::path d = dir / name;
    fs::create_directories(d);
    return d.string();
}

// Description of a synthetic AVI source. Width and height must be given; the rest default to 25/1
// frames per second, four frames of moving picture, and an aspect of 0:0 unless a case sets one
// such as 16:9.
struct Source {
    uint32_t width, height, rate = 25, scale = 1, frames = 4;
    avigen::PictureKind picture = avigen::PictureKind::moving;
    uint16_t aspect_x = 0, aspect_y = 0;
};

// Writes source.avi into the folder. A failed write is only a non-fatal failure, so the caller
// still gets the path and carries on.
std::string write_source(const Source& s, const std::string& dir) {
    avigen::AviDesc d;
    d.video.width = s.width;
    d.video.height = s.height;
    d.video.rate = s.rate;
    d.video.scale = s.scale;
    d.video.frames = s.frames;
    d.video.picture = s.picture;
    d.video.display_aspect_x = s.aspect_x;
    d.video.display_aspect_y = s.aspect_y;
    d.audio.enabled = true;  // Video CD needs stereo audio; the others carry it too
    d.audio.signal = avigen::AudioSignal::silence;
    const std::string path = dir + "/source.avi";
    EXPECT_TRUE(avigen::write_avi(d, path).ok);
    return path;
}

// `zentrova-cli encode` with its own configuration folder, so no preferences file of the
// machine changes the result.
CommandOutput encode(const std::string& source, const std::string& target, const std::string& flags,
                     const std::string& dir) {
    // Every path is wrapped in single quotes, so folder names with spaces stay one argument; HOME,
    // the configuration folder and TMPDIR all point at the case's folder.
    return run_command("HOME='" + dir + "' ZENTROVA_CONFIG_DIR='" + dir + "' TMPDIR='" + dir +
                       "' '" + ZENTROVA_CLI_PATH "' encode '" + source + "' -o '" + target +
                       "' --yes " + flags);
}

struct StreamFacts {
    int width = 0, height = 0;
    double display_aspect = 0;  // ffprobe's display_aspect_ratio as a number
};

// Reads ffprobe's key=value lines for the first video stream. A missing key leaves its field 0. A
// display aspect such as "16:9" becomes 16/9, about 1.778, while a value without a colon leaves it
// 0.
StreamFacts probe(const std::string& file) {
    const CommandOutput o = run_command(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,display_aspect_ratio -of default=nw=1 '" +
        file + "'");
    StreamFacts f;
    std::istringstream lines(o.text);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind from position 0 is a prefix test: it can only match at the start of the line.
        if (line.rfind("width=", 0) == 0) f.width = std::stoi(line.substr(6));
        if (line.rfind("height=", 0) == 0) f.height = std::stoi(line.substr(7));
        if (line.rfind("display_aspect_ratio=", 0) == 0) {
            const std::string ratio = line.substr(21);
            const auto colon = ratio.find(':');
            if (colon != std::string::npos)
                f.display_aspect =
                    std::stod(ratio.substr(0, colon)) / std::stod(ratio.substr(colon + 1));
        }
    }
    return f;
}

// The first picture as a player shows it: ffmpeg's RGB (or grey) of the decoded frame.
std::vector<uint8_t> first_picture(const std::string& file, const std::string& pix_fmt,
                                   const std::string& dir) {
    // The raw file is named after the pixel format, e.g. picture.rgb24, and -y overwrites the one
    // a previous encode in the same folder left. If ffmpeg writes nothing, the returned bytes are
    // empty and the callers' size checks fail.
    const std::string out = dir + "/picture." + pix_fmt;
    const CommandOutput o =
        run_command("ffmpeg -hide_banner -nostdin -loglevel error -y -i '" + file +
                    "' -frames:v 1 -f rawvideo -pix_fmt " + pix_fmt + " '" + out + "'");
    EXPECT_EQ(o.status, 0) << o.text;
    std::ifstream in(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(PlayerView, ColourBarsMatchTheSource) {
    struct Case {
        const char* name;
        Source source;
        const char* flags;
    };
    const Case cases[] = {
        {"dvd", {720, 480, 30000, 1001, 3, avigen::PictureKind::bars}, "--preset dvd"},
        {"vcd", {352, 240, 30000, 1001, 3, avigen::PictureKind::bars}, "--preset vcd"},
        {"mpeg1", {320, 240, 25, 1, 3, avigen::PictureKind::bars}, "--preset mpeg1-auto"},
        {"mpeg2", {640, 360, 25, 1, 3, avigen::PictureKind::bars}, "--preset mpeg2-mp-h14"},
    };
    for (const Case& c : cases) {
        const std::string dir = work_dir(std::string("bars_") + c.name);
        const std::string source = write_source(c.source, dir);
        // Each preset is encoded twice. Studio range must reproduce the bars closely, while
        // --full-range must visibly miss them, which shows the flag changes the output.
        for (const bool full_range : {false, true}) {
            const std::string target = dir + (full_range ? "/full.mpg" : "/studio.mpg");
            const CommandOutput e = encode(
                source, target, std::string(c.flags) + (full_range ? " --full-range" : ""), dir);
            ASSERT_EQ(e.status, 0) << c.name << "\n" << e.text;
            const std::vector<uint8_t> rgb = first_picture(target, "rgb24", dir);
            const int w = static_cast<int>(c.source.width), h = static_cast<int>(c.source.height);
            // rgb24 holds three bytes per pixel, e.g. 720 x 480 x 3 = 1,036,800 bytes for the DVD
            // case.
            ASSERT_EQ(rgb.size(), static_cast<size_t>(w * h * 3)) << c.name;
            avigen::AviDesc d;
            d.video.width = c.source.width;
            d.video.height = c.source.height;
            d.video.picture = avigen::PictureKind::bars;
            // The reference is frame 0 of a bars description with the same size; rate and frame
            // count are left at their defaults.
            const std::vector<uint8_t> want = avigen::frame_rgb(d, 0);
            // Each bar's middle, away from its edges (chroma is subsampled across them).
            int worst = 0;
            for (int bar = 0; bar < 8; ++bar) {
                // Middle of each eighth of the width, inset by w/32 on both sides: for w = 352,
                // bar 0 spans columns 11 up to 33 exclusive (x0 = 0 + 11, x1 = 44 - 11).
                const int x0 = bar * w / 8 + w / 32, x1 = (bar + 1) * w / 8 - w / 32;
                for (int ch = 0; ch < 3; ++ch) {
                    double sum = 0;
                    int n = 0;
                    // Only the middle half of the rows is averaged, h/4 up to 3h/4, e.g. rows 60
                    // to 179 for h = 240.
                    for (int y = h / 4; y < 3 * h / 4; ++y)
                        for (int x = x0; x < x1; ++x, ++n)
                            sum += rgb[static_cast<size_t>((y * w + x) * 3 + ch)];
                    // The expected level is one source pixel, at the bar's central column on the
                    // middle row, compared with the decoded mean of the whole region.
                    const int expected =
                        want[static_cast<size_t>((h / 2 * w + (x0 + x1) / 2) * 3 + ch)];
                    // Rounded absolute gap between that mean and the source level; worst keeps the
                    // largest over the 8 bars and 3 channels.
                    const int off = static_cast<int>(std::lround(std::abs(sum / n - expected)));
                    worst = std::max(worst, off);
                }
            }
            if (full_range) {
                // Full-range samples are read as studio range: contrast and saturation rise.
                EXPECT_GT(worst, 10) << c.name << " --full-range";
            } else {
                EXPECT_LE(worst, 4)
                    << c.name << ": a bar's colour is " << worst << " levels off the source";
            }
        }
    }
}

TEST(Geometry, OddAndUnalignedSizesKeepThePictureInPlace) {
    struct Case {
        uint32_t width, height;
        int coded_width, coded_height;
    };
    // Source size, then the size ffprobe must report: 321x241 is coded as 320x240, and the other
    // sizes are kept as they are.
    const Case cases[] = {
        {322, 242, 322, 242}, {321, 241, 320, 240}, {330, 250, 330, 250}, {352, 240, 352, 240}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string dir = work_dir("edge_" + name);
        const std::string source =
            write_source({c.width, c.height, 25, 1, 3, avigen::PictureKind::edge}, dir);
        const std::string target = dir + "/target.mpg";
        const CommandOutput e = encode(source, target, "--preset mpeg1-auto", dir);
        ASSERT_EQ(e.status, 0) << name << "\n" << e.text;
        // The encoder's output must not contain the word "error" anywhere, even when the encode
        // succeeds.
        EXPECT_EQ(e.text.find("error"), std::string::npos) << e.text;
        const StreamFacts f = probe(target);
        EXPECT_EQ(f.width, c.coded_width) << name;
        EXPECT_EQ(f.height, c.coded_height) << name;
        const std::vector<uint8_t> grey = first_picture(target, "gray", dir);
        ASSERT_EQ(grey.size(), static_cast<size_t>(c.coded_width * c.coded_height)) << name;
        // Start of the middle row of the coded picture, e.g. row 121 of 322 columns for the
        // 322x242 case.
        const uint8_t* row = grey.data() + static_cast<size_t>(c.coded_height / 2 * c.coded_width);
        // The white band at 8..11 and the black-to-white edge at half the source width stay
        // where the source has them: no column is shifted.
        EXPECT_GT(row[9], 160) << name;
        EXPECT_GT(row[10], 160) << name;
        EXPECT_LT(row[5], 96) << name;
        EXPECT_LT(row[14], 96) << name;
        int edge = -1;
        // The search starts at column 20, past the white band, for the first pixel brighter than
        // 128; edge stays -1 if none is found. It must sit at half the source width, so 321 gives
        // 160 even though the picture is coded 320 wide.
        for (int x = 20; x < c.coded_width; ++x)
            if (row[x] > 128) {
                edge = x;
                break;
            }
        EXPECT_EQ(edge, static_cast<int>(c.width / 2)) << name;
    }
}

TEST(Sizes, PicturesAPresetCannotCodeAreRefusedBeforeAnyWork) {
    struct Case {
        const char* name;
        Source source;
        const char* preset;
        const char* limit;
    };
    // MPEG-1 has no slice start codes past macroblock row 175: 2816 lines cannot be coded.
    const Case cases[] = {
        {"dvd_hd", {1920, 1080, 25, 1, 2}, "dvd", "DVD codes at most 720x576"},
        {"mpeg1_tall", {64, 2816, 25, 1, 2}, "mpeg1-auto", "MPEG-1 codes at most 4095x2800"},
    };
    for (const Case& c : cases) {
        const std::string dir = work_dir(std::string("too_large_") + c.name);
        const std::string source = write_source(c.source, dir);
        const std::string target = dir + "/target.mpg";
        const CommandOutput e = encode(source, target, std::string("--preset ") + c.preset, dir);
        // Refusal means all of these: a nonzero status, the preset's limit and the --scale fit
        // hint in the output, no "Encoding " line, and no target file.
        EXPECT_NE(e.status, 0) << c.name << "\n" << e.text;
        EXPECT_NE(e.text.find(c.limit), std::string::npos) << e.text;
        EXPECT_NE(e.text.find("--scale fit"), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find("Encoding "), std::string::npos) << "the encode started: " << e.text;
        EXPECT_FALSE(fs::exists(target)) << c.name;
        // probe says so too.
        const CommandOutput p =
            run_command("HOME='" + dir + "' ZENTROVA_CONFIG_DIR='" + dir + "' '" +
                        ZENTROVA_CLI_PATH "' probe '" + source + "' --preset " + c.preset);
        EXPECT_NE(p.status, 0) << p.text;
        EXPECT_NE(p.text.find("--scale fit"), std::string::npos) << p.text;
    }
}

TEST(Sizes, TallestMpeg1PictureDecodes) {
    // 2800 lines is the limit the refusal message above names, so this picture must encode, keep
    // its size, and decode with nothing on ffmpeg's error output, which 2>&1 merges into the text
    // checked.
    const std::string dir = work_dir("mpeg1_2800");
    const std::string source = write_source({64, 2800, 25, 1, 2}, dir);
    const std::string target = dir + "/target.mpg";
    const CommandOutput e = encode(source, target, "--preset mpeg1-auto", dir);
    ASSERT_EQ(e.status, 0) << e.text;
    const StreamFacts f = probe(target);
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 2800);
    const CommandOutput d = run_command("ffmpeg -v error -i '" + target + "' -f null - 2>&1");
    EXPECT_EQ(d.status, 0) << d.text;
    EXPECT_TRUE(d.text.empty()) << "the decoder complained: " << d.text;
}

TEST(Aspect, DisplayAspectFollowsTheSourceUnlessChosen) {
    struct Case {
        const char* name;
        Source source;
        const char* flags;
        int width, height;
        double display_aspect;
    };
    constexpr double k16by9 = 16.0 / 9.0, k4by3 = 4.0 / 3.0;
    // Each case lists the frame size and display aspect ffprobe must report; the two anamorphic
    // cases differ only in --aspect 2, which turns the tagged 16:9 into 4:3.
    const Case cases[] = {
        {"hd1080_mp_hl", {1920, 1080, 25, 1, 2}, "--preset mpeg2-mp-hl", 1920, 1080, k16by9},
        {"hd720_mp_h14", {1280, 720, 25, 1, 2}, "--preset mpeg2-mp-h14", 1280, 720, k16by9},
        {"hd1080_mpeg1", {1920, 1080, 25, 1, 2}, "--preset mpeg1-auto", 1920, 1080, k16by9},
        {"sd_square_dvd", {720, 480, 30000, 1001, 2}, "--preset dvd", 720, 480, k4by3},
        {"sif_square_mp_ll", {352, 240, 30000, 1001, 2}, "--preset mpeg2-mp-ll", 352, 240, k4by3},
        {"anamorphic_16x9_dvd",
         {720, 480, 30000, 1001, 2, avigen::PictureKind::moving, 16, 9},
         "--preset dvd",
         720,
         480,
         k16by9},
        {"anamorphic_but_user_says_4x3",
         {720, 480, 30000, 1001, 2, avigen::PictureKind::moving, 16, 9},
         "--preset dvd --aspect 2",
         720,
         480,
         k4by3},
        {"hd720_dvd_fit",
         {1280, 720, 30000, 1001, 2},
         "--preset dvd --scale fit",
         720,
         480,
         k16by9},
        {"vga_dvd_fit", {640, 480, 25, 1, 2}, "--preset dvd --scale fit", 720, 576, k4by3},
        {"hd720_vcd_fit", {1280, 720, 30000, 1001, 2}, "--preset vcd --scale fit", 352, 240, k4by3},
    };
    for (const Case& c : cases) {
        const std::string dir = work_dir(std::string("aspect_") + c.name);
        const std::string source = write_source(c.source, dir);
        const std::string target = dir + "/target.mpg";
        const CommandOutput e = encode(source, target, std::string(c.flags), dir);
        ASSERT_EQ(e.status, 0) << c.name << "\n" << e.text;
        const StreamFacts f = probe(target);
        EXPECT_EQ(f.width, c.width) << c.name;
        EXPECT_EQ(f.height, c.height) << c.name;
        // Video CD's 525-line pel aspect gives 1.339 rather than exactly 4:3.
        EXPECT_NEAR(f.display_aspect, c.display_aspect, c.display_aspect * 0.012) << c.name;
    }
}

TEST(Scale, FitLeavesBlackBarsAroundAWiderPicture) {
    // 1280x720 into a 4:3 Video CD frame: the 16:9 picture keeps its shape, black above and
    // below it.
    const std::string dir = work_dir("letterbox");
    const std::string source = write_source({1280, 720, 30000, 1001, 2}, dir);
    const std::string target = dir + "/target.mpg";
    const CommandOutput e = encode(source, target, "--preset vcd --scale fit", dir);
    ASSERT_EQ(e.status, 0) << e.text;
    const std::vector<uint8_t> grey = first_picture(target, "gray", dir);
    // Grey output is one byte per pixel: 352 x 240 = 84,480 bytes.
    ASSERT_EQ(grey.size(), 352u * 240u);
    // Bars are 240 * (1 - (4/3) / (16/9)) / 2 = 30 rows each.
    for (const int y : {2, 20, 219, 237}) {
        double sum = 0;
        for (int x = 0; x < 352; ++x) sum += grey[static_cast<size_t>(y * 352 + x)];
        EXPECT_LT(sum / 352, 20.0) << "row " << y << " should be black";
    }
    double middle = 0;
    // Row 120, the middle of the frame, must average above 40, so the picture was not replaced by
    // black.
    for (int x = 0; x < 352; ++x) middle += grey[static_cast<size_t>(120 * 352 + x)];
    EXPECT_GT(middle / 352, 40.0) << "the picture fills the middle rows";
}

}  // namespace
}  // namespace zentrova::picture_test
