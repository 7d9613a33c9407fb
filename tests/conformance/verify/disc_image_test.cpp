// Disc images built from our own DVD and Video CD files and read back: the DVD image's
// title table lists a title (and its chapters) per file, the Video CD's cue sheet a track
// per file; PAL and NTSC files are not mixed on one DVD, and files of the other disc are
// refused before any tool runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disc/dvd_image.h"
#include "disc/vcd_image.h"
#include "encoded_files.h"
#include "support/required_tool.h"
#include "support/shell_command.h"

namespace zentrova::testing {
namespace {

using testing_support::require_tool;

// Fields are name, flags, width, height, rate, scale, frames and audio. At 25/1 fps, 50 frames run
// 2 s and 40 frames 1.6 s. 30000/1001 is 29.97 fps.
const EncodeRecipe kPalVbr{"disc_pal_vbr", "--preset dvd", 720, 576, 25, 1, 50, true};
const EncodeRecipe kPalCbr{"disc_pal_cbr", "--preset dvd --no-vbr", 720, 576, 25, 1, 40, true};
const EncodeRecipe kNtsc{"disc_ntsc", "--preset dvd", 720, 480, 30000, 1001, 45, true};
// The two Video CD recipes feed the VCD test and the refusal case of the DVD test.
const EncodeRecipe kVcdNtsc{"disc_vcd_ntsc", "--preset vcd", 352, 240, 30000, 1001, 45, true};
const EncodeRecipe kVcdPal{"disc_vcd_pal", "--preset vcd", 352, 288, 25, 1, 40, true};

// One entry of the image's title table: its chapter count and the number of the title set holding
// it.
struct TitleEntry {
    int chapters;
    int title_set;
};

// The title table of VIDEO_TS.IFO, extracted from the image by isoinfo.
std::vector<TitleEntry> title_table(const std::string& iso) {
    // Every call extracts to the same scratch path, overwriting the previous image's IFO.
    const std::string ifo = verify_scratch_dir() + "/VIDEO_TS.IFO";
    const CommandOutput x =
        run_command("isoinfo -i '" + iso + "' -x '/VIDEO_TS/VIDEO_TS.IFO;1' > '" + ifo + "'");
    EXPECT_EQ(x.status, 0) << x.text;
    const std::vector<uint8_t> b = file_bytes(ifo);
    std::vector<TitleEntry> titles;
    // At least 0xC8 bytes are needed so the four offset bytes at 0xC4 exist; the file must also
    // begin with the 12-byte video manager identifier.
    if (b.size() < 0xC8 || std::string(b.begin(), b.begin() + 12) != "DVDVIDEO-VMG") {
        ADD_FAILURE() << "VIDEO_TS.IFO is not a video manager";
        return titles;
    }
    // Big-endian sector number times 2048-byte sectors: a value of 1 puts the table at byte 2048.
    const size_t table = 2048u * ((b[0xC4] << 24) | (b[0xC5] << 16) | (b[0xC6] << 8) | b[0xC7]);
    // A table outside the file yields no titles and no failure; the callers' size assertions then
    // fail.
    if (table + 8 > b.size()) return titles;
    const int count = (b[table] << 8) | b[table + 1];
    // Entries are 12 bytes after an 8-byte header. The loop stops at the stated count or at the
    // last whole entry, so a cut-off file gives fewer titles.
    for (int t = 0; t < count && table + 8 + 12 * (t + 1) <= b.size(); ++t) {
        const size_t e = table + 8 + 12 * static_cast<size_t>(t);
        // The chapter count is the 16-bit value at entry offset 2; the title set number is the
        // byte at offset 6.
        titles.push_back({(b[e + 2] << 8) | b[e + 3], b[e + 6]});
    }
    return titles;
}

TEST(DvdImage, TwoFilesBecomeTwoTitlesWithTheirChapters) {
    ASSERT_TRUE(require_tool("dvdauthor") && require_tool("genisoimage") &&
                require_tool("isoinfo"));
    DvdImageRequest r;
    r.files = {encoded_file(kPalVbr), encoded_file(kPalCbr)};
    r.output = verify_scratch_dir() + "/two_titles.iso";
    r.chapter_seconds = 1;  // 2 s and 1.6 s of video: two chapters each
    std::vector<std::string> lines;
    const DiscImageResult result =
        build_dvd_image(r, [&](const std::string& l) { lines.push_back(l); });
    ASSERT_TRUE(result.ok) << result.error;
    const uint64_t inputs =
        std::filesystem::file_size(r.files[0]) + std::filesystem::file_size(r.files[1]);
    // The reported size must match the file on disk, exceed the two inputs together, and stay
    // under 2 MiB (2u << 20 = 2,097,152 bytes) beyond them.
    EXPECT_EQ(result.image_bytes, std::filesystem::file_size(r.output));
    EXPECT_GT(result.image_bytes, inputs);
    EXPECT_LT(result.image_bytes, inputs + (2u << 20)) << "IFO files and file system only";
    const std::vector<TitleEntry> titles = title_table(r.output);
    ASSERT_EQ(titles.size(), 2u);
    for (const TitleEntry& t : titles) {
        EXPECT_EQ(t.chapters, 2);
        // Both titles sit in title set 1, which is why VTS_01_1.VOB below must hold both files'
        // pictures.
        EXPECT_EQ(t.title_set, 1);
    }
    // A real decoder reads the title set's VOB: both files' video and audio, their length.
    ASSERT_TRUE(require_tool("ffprobe"));
    const std::string vob = verify_scratch_dir() + "/VTS_01_1.VOB";
    ASSERT_EQ(
        run_command("isoinfo -i '" + r.output + "' -x '/VIDEO_TS/VTS_01_1.VOB;1' > '" + vob + "'")
            .status,
        0);
    // -count_frames makes ffprobe decode the stream, so nb_read_frames counts pictures actually
    // read, not a header's claim.
    const CommandOutput probe = run_command(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,nb_read_frames -of default=nw=1:nk=1 '" +
        vob + "'");
    EXPECT_EQ(probe.text, "mpeg2video\n90\n") << "50 + 40 pictures";
    const CommandOutput audio = run_command(
        "ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate -of "
        "default=nw=1:nk=1 '" +
        vob + "'");
    EXPECT_EQ(audio.text, "mp2\n48000\n");
    ASSERT_GE(lines.size(), 3u);
    // The first progress line is the verifier's pass for the first file; the third must start with
    // "Total ".
    EXPECT_EQ(lines[0], r.files[0] + ": Verify: pass, 16 checks (dvd)");
    EXPECT_EQ(lines[2].rfind("Total ", 0), 0u) << lines[2];

    // The same files as chapters of one title.
    r.one_title = true;
    r.chapter_seconds = 0;
    r.output = verify_scratch_dir() + "/one_title.iso";
    // Same two files, built again as a single title; its progress lines are discarded.
    const DiscImageResult one = build_dvd_image(r, [](const std::string&) {});
    ASSERT_TRUE(one.ok) << one.error;
    const std::vector<TitleEntry> single = title_table(r.output);
    ASSERT_EQ(single.size(), 1u);
    // Two chapters: one per file, as the comment above says.
    EXPECT_EQ(single[0].chapters, 2);
}

TEST(DvdImage, RefusesMixedSystemsAndFilesOfOtherDiscsBeforeAnyWork) {
    struct Case {
        const char* name;
        std::vector<EncodeRecipe> files;
        const char* error;
    };
    // The VCD file is turned away by the verifier's failure text, not by a frame-rate mix.
    const Case cases[] = {
        {"pal and ntsc", {kPalVbr, kNtsc}, "The files mix PAL (25 fps) and NTSC (29.97 fps)"},
        {"a video cd file", {kPalVbr, kVcdPal}, "Verify: FAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvdImageRequest r;
        for (const EncodeRecipe& e : c.files) r.files.push_back(encoded_file(e));
        r.output = verify_scratch_dir() + "/refused.iso";
        const DiscImageResult result = build_dvd_image(r, [](const std::string&) {});
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        // Neither the image nor the path with ".dvd" appended may exist after a refusal.
        EXPECT_FALSE(std::filesystem::exists(r.output));
        EXPECT_FALSE(std::filesystem::exists(r.output + ".dvd"));
    }
}

TEST(VcdImage, TwoFilesBecomeTwoTracks) {
    ASSERT_TRUE(require_tool("vcdimager"));
    VcdImageRequest r;
    // The same recipe twice: encoded_file's cache returns one path for both entries.
    r.files = {encoded_file(kVcdNtsc), encoded_file(kVcdNtsc)};
    r.cue = verify_scratch_dir() + "/video_cd.cue";
    const DiscImageResult result = build_vcd_image(r, [](const std::string&) {});
    ASSERT_TRUE(result.ok) << result.error;
    // The bin is looked for next to the cue, with the same stem.
    const std::string bin = verify_scratch_dir() + "/video_cd.bin";
    EXPECT_EQ(result.image_bytes, std::filesystem::file_size(bin));
    // The image is whole raw 2352-byte sectors.
    EXPECT_EQ(result.image_bytes % 2352, 0u);
    // Every MPEG sector of the files is one sector of the image.
    const uint64_t mpeg_sectors = 2 * (std::filesystem::file_size(r.files[0]) / 2324);
    EXPECT_GT(result.image_bytes / 2352, mpeg_sectors);
    const std::vector<uint8_t> cue = file_bytes(r.cue);
    const std::string text(cue.begin(), cue.end());
    // On a Video CD track 1 carries the file system, so two files reach track 03.
    EXPECT_NE(text.find("TRACK 03 MODE2/2352"), std::string::npos) << text;

    VcdImageRequest dvd_file;
    dvd_file.files = {encoded_file(kPalVbr)};
    dvd_file.cue = verify_scratch_dir() + "/refused.cue";
    // A DVD file sent to the VCD builder must be refused with an error naming VCD sectors.
    const DiscImageResult refused = build_vcd_image(dvd_file, [](const std::string&) {});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("VCD sectors"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace zentrova::testing
