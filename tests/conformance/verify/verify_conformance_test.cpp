// The verifier on files made as a user makes them: every preset's output passes, and each
// fault put into a good file on purpose is caught by the right check at the right place.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "encoded_files.h"
#include "support/shell_command.h"
#include "verify/program_stream_walker.h"
#include "verify/stream_verifier.h"
#include "verify/video_stream_scan.h"

namespace zentrova::testing {
namespace {

// The same name and flags are used by every test below, so the file is encoded once and shared.
const EncodeRecipe kDvdPal{"dvd_pal", "--preset dvd", 720, 576, 25, 1, 50, true};
const EncodeRecipe kDvdNtscCbr{
    "dvd_ntsc_cbr", "--preset dvd --no-vbr", 720, 480, 30000, 1001, 45, true};

// Returns the first check with that name, or nullptr if the report has none.
const VerifyCheck* find_check(const VerifyReport& report, const std::string& name) {
    for (const VerifyCheck& c : report.checks)
        if (c.name == name) return &c;
    return nullptr;
}

// One line per failed check, giving its name, place and detail; empty when all passed.
std::string failures(const VerifyReport& report) {
    std::string text;
    for (const VerifyCheck& c : report.checks)
        if (!c.passed) text += c.name + " (" + c.where + "): " + c.detail + "\n";
    return text;
}

struct PresetCase {
    EncodeRecipe recipe;
    VerifyTarget target;
};

// Each recipe name also becomes the test name, so names must be unique and hold only letters,
// digits and underscores.
const PresetCase kPresets[] = {
    {kDvdPal, VerifyTarget::Dvd},
    {kDvdNtscCbr, VerifyTarget::Dvd},
    {{"dvd_lpcm", "--preset dvd --dvd-audio lpcm", 720, 576, 25, 1, 40, true}, VerifyTarget::Dvd},
    {{"dvd_video_only", "--preset dvd --video-only", 720, 480, 30000, 1001, 45, false},
     VerifyTarget::Dvd},
    {{"vcd_ntsc", "--preset vcd", 352, 240, 30000, 1001, 45, true}, VerifyTarget::Vcd},
    {{"vcd_pal", "--preset vcd", 352, 288, 25, 1, 40, true}, VerifyTarget::Vcd},
    {{"mpeg1_auto", "--preset mpeg1-auto", 160, 120, 25, 1, 40, true}, VerifyTarget::Mpeg1},
    {{"mpeg1_internet", "--preset mpeg1-internet", 160, 120, 25, 1, 40, true}, VerifyTarget::Mpeg1},
    {{"mpeg1_half", "--preset mpeg1-half", 160, 120, 25, 1, 40, true}, VerifyTarget::Mpeg1},
    {{"mpeg1_full", "--preset mpeg1-full", 160, 120, 25, 1, 40, true}, VerifyTarget::Mpeg1},
    {{"mpeg1_ntsc", "--preset mpeg1-ntsc", 160, 120, 30, 1, 40, true}, VerifyTarget::Mpeg1},
    {{"mpeg1_pal", "--preset mpeg1-pal", 160, 120, 25, 1, 40, true}, VerifyTarget::Mpeg1},
    // A video-only MPEG-1 job at a normal rate writes the elementary stream.
    {{"mpeg1_video_only", "--preset mpeg1-pal --video-only", 160, 120, 25, 1, 40, false},
     VerifyTarget::Mpeg1},
    {{"mpeg2_hp_hl", "--preset mpeg2-hp-hl", 352, 240, 30000, 1001, 45, true}, VerifyTarget::Mpeg2},
    {{"mpeg2_hp_h14", "--preset mpeg2-hp-h14", 352, 240, 30000, 1001, 45, true},
     VerifyTarget::Mpeg2},
    {{"mpeg2_hp_ml", "--preset mpeg2-hp-ml", 352, 240, 30000, 1001, 45, true}, VerifyTarget::Mpeg2},
    {{"mpeg2_mp_hl", "--preset mpeg2-mp-hl", 352, 240, 30000, 1001, 45, true}, VerifyTarget::Mpeg2},
    {{"mpeg2_mp_h14", "--preset mpeg2-mp-h14", 352, 240, 30000, 1001, 45, true},
     VerifyTarget::Mpeg2},
    {{"mpeg2_mp_ll", "--preset mpeg2-mp-ll", 352, 240, 30000, 1001, 45, true}, VerifyTarget::Mpeg2},
};

class OwnOutput : public ::testing::TestWithParam<PresetCase> {};

TEST_P(OwnOutput, PassesEveryCheck) {
    const PresetCase& c = GetParam();
    const std::string path = encoded_file(c.recipe);
    ASSERT_FALSE(path.empty());
    const VerifyReport report = verify_file(path, c.target);
    // At least five checks, so a report that ran almost nothing cannot pass by having nothing to
    // fail.
    ASSERT_GE(report.checks.size(), 5u) << verify_report_table(report);
    for (const VerifyCheck& check : report.checks) {
        EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, OwnOutput, ::testing::ValuesIn(kPresets),
                         [](const ::testing::TestParamInfo<PresetCase>& p) {
                             return p.param.recipe.name;
                         });

// Offsets of the packs and packets of a file, for putting faults into it.
WalkedStream walk(const std::vector<uint8_t>& bytes) {
    // A walk error is recorded as a failure but the partial walk is still returned.
    WalkedStream w = walk_program_stream(bytes);
    EXPECT_EQ(w.error, "");
    return w;
}

// A navigation pack carries a system header and opens with a private stream 2 (0xBF) packet.
bool is_navigation(const WalkedPack& pack) {
    return pack.system_header && !pack.packets.empty() && pack.packets[0].stream_id == 0xBF;
}

// Overwrites the 33-bit SCR base of an MPEG-2 pack header, whose five bytes follow the 4-byte pack
// start code.
void write_scr(std::vector<uint8_t>& b, size_t pack_offset, uint64_t base) {
    uint8_t* p = b.data() + pack_offset + 4;
    // '01' prefix, base bits 32..30, a marker bit, then bits 29..28.
    p[0] = static_cast<uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 3));
    p[1] = static_cast<uint8_t>(base >> 20);
    // Base bits 19..15, marker, bits 14..13.
    p[2] = static_cast<uint8_t>(((base >> 12) & 0xF8) | 4 | ((base >> 13) & 3));
    p[3] = static_cast<uint8_t>(base >> 5);
    // Base bits 4..0 and a marker; the low two bits, the top of the SCR extension, are kept.
    p[4] = static_cast<uint8_t>(((base << 3) & 0xF8) | 4 | (p[4] & 3));
}

// An ASSERT failing inside apply only leaves the lambda; the failure is still recorded, and a
// position left at -1 stops the test at its own check.
struct Damage {
    const char* name;
    // Puts the fault into `bytes` (a DVD file) and returns the check that must catch it, the
    // file offset it must name and the place.
    std::function<void(std::vector<uint8_t>& bytes, std::string& check, int64_t& position,
                       std::string& where)>
        apply;
};

const Damage kDamages[] = {
    {"PackWithAWrongScr",
     [](std::vector<uint8_t>& b, std::string& check, int64_t& position, std::string& where) {
         const WalkedStream w = walk(b);
         ASSERT_GT(w.packs.size(), 200u);
         // Pack 150 gets pack 100's clock value, so its SCR is lower than the pack before it.
         write_scr(b, w.packs[150].offset, w.packs[100].scr_base);  // the clock runs back
         check = "SCR";
         position = static_cast<int64_t>(w.packs[150].offset);
         where = "pack 150";
     }},
    {"MissingNavigationPack",
     [](std::vector<uint8_t>& b, std::string& check, int64_t& position, std::string& where) {
         const WalkedStream w = walk(b);
         // The second navigation pack becomes one padding packet of the same size.
         size_t found = 0, index = 0;
         // found counts navigation packs; index is set only when the second one is reached.
         for (size_t i = 0; i < w.packs.size() && found < 2; ++i)
             if (is_navigation(w.packs[i]) && ++found == 2) index = i;
         ASSERT_EQ(found, 2u);
         const WalkedPack& pack = w.packs[index];
         // The body starts after a 14-byte pack header; the system header there is overwritten by
         // the padding packet's start code.
         const size_t body = pack.offset + 14;
         // Length after the 6-byte packet header up to the pack's end: for a 2048-byte pack, 2048
         // - 14 - 6 = 2028.
         const size_t length = pack.offset + pack.size - body - 6;
         // 0xBE makes the start code a padding stream; the 00 00 01 before it stays.
         b[body + 3] = 0xBE;
         b[body + 4] = static_cast<uint8_t>(length >> 8);
         b[body + 5] = static_cast<uint8_t>(length);
         // Everything after the new packet header becomes 0xFF filler, removing the navigation
         // data.
         std::fill(b.begin() + static_cast<long>(body + 6),
                   b.begin() + static_cast<long>(pack.offset + pack.size), 0xFF);
         // The group of pictures it stood before starts in the next video packet.
         for (size_t i = index + 1; i < w.packs.size() && position < 0; ++i)
             for (const WalkedPacket& p : w.packs[i].packets)
                 if (p.stream_id == 0xE0 && position < 0) position = static_cast<int64_t>(p.offset);
         check = "DVD navigation";
         where = "GOP 1";
     }},
    {"AudioAt44kHz",
     [](std::vector<uint8_t>& b, std::string& check, int64_t& position, std::string& where) {
         const WalkedStream w = walk(b);
         for (const WalkedPack& pack : w.packs)
             for (const WalkedPacket& p : pack.packets)
                 if (p.stream_id == 0xC0 && position < 0) {
                     // The payload must open on a frame header, whose sync byte is 0xFF, so that
                     // byte 2 is the header's rate byte.
                     ASSERT_EQ(b[p.payload_offset], 0xFF) << "a frame header first";
                     // Clearing the two sampling-frequency bits selects 44.1 kHz in an MPEG-1
                     // audio header. Only the first audio packet is changed, since position is
                     // then set.
                     b[p.payload_offset + 2] &= 0xF3;  // sampling frequency 44.1 kHz
                     position = static_cast<int64_t>(p.offset);
                 }
         check = "DVD audio";
         where = "audio stream";
     }},
    {"ThirtyFramesPerSecond",
     [](std::vector<uint8_t>& b, std::string& check, int64_t& position, std::string& where) {
         const WalkedStream w = walk(b);
         // Every sequence header opens a video packet on a DVD.
         for (const WalkedPack& pack : w.packs)
             for (const WalkedPacket& p : pack.packets) {
                 const uint8_t* s = b.data() + p.payload_offset;
                 if (p.stream_id != 0xE0 || s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != 0xB3)
                     continue;
                 // Byte 7 of a sequence header holds aspect ratio in the high nibble and
                 // frame_rate_code in the low; code 5 is 30 fps. Every header is changed.
                 b[p.payload_offset + 7] = static_cast<uint8_t>((s[7] & 0xF0) | 5);
                 // The expected position is the first header's own offset, not its packet's.
                 if (position < 0) position = static_cast<int64_t>(p.payload_offset);
             }
         check = "DVD video";
         where = "sequence header 0";
     }},
    {"GopLongerThanADvdTakes",
     [](std::vector<uint8_t>& b, std::string& check, int64_t& position, std::string& where) {
         const WalkedStream w = walk(b);
         // The third group of pictures' header becomes user data: the second group then
         // holds 24 pictures, 48 fields, where a 25 fps DVD takes 30.
         int gop = 0;
         for (const WalkedPack& pack : w.packs)
             for (const WalkedPacket& p : pack.packets) {
                 if (p.stream_id != 0xE0) continue;
                 // Only GOP start codes lying whole inside one packet's payload are found.
                 for (size_t i = p.payload_offset; i + 3 < p.payload_offset + p.payload_size; ++i) {
                     if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || b[i + 3] != 0xB8) continue;
                     // The second GOP (index 1) is where the fault must be reported; the third
                     // (index 2) loses its header.
                     if (gop == 1) position = static_cast<int64_t>(i);
                     if (gop++ == 2) b[i + 3] = 0xB2;
                 }
             }
         // Fewer than three GOP headers would leave the file undamaged.
         ASSERT_GT(gop, 2);
         check = "DVD video";
         where = "GOP 1";
     }},
};

class DamagedDvd : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDvd, IsCaughtWhereTheFaultIs) {
    const std::string path = encoded_file(kDvdPal);
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes = file_bytes(path);
    std::string check;
    int64_t position = -1;
    std::string where;
    GetParam().apply(bytes, check, position, where);
    ASSERT_GE(position, 0);
    // The damaged bytes go to verify_stream directly, without writing a file.
    const VerifyReport report = verify_stream(bytes, VerifyTarget::Dvd);
    const VerifyCheck* c = find_check(report, check);
    ASSERT_NE(c, nullptr) << check;
    EXPECT_FALSE(c->passed) << verify_report_table(report);
    // The check must name the exact byte offset and place the damage routine gave.
    EXPECT_EQ(c->position, position) << c->detail;
    EXPECT_EQ(c->where, where) << c->detail;
    EXPECT_FALSE(report.passed());
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedDvd, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& p) { return p.param.name; });

// A picture made larger than the buffer can take, in a variable-rate and a constant-rate
// video stream taken out of a DVD file: the buffer underflows at that picture.
TEST(DamagedVideo, APictureTooLargeForTheBufferUnderflowsAtThatPicture) {
    for (const EncodeRecipe& recipe : {kDvdPal, kDvdNtscCbr}) {
        SCOPED_TRACE(recipe.name);
        const std::string path = encoded_file(recipe);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> file = file_bytes(path);
        const WalkedStream w = walk(file);
        // The walker's collected payload for stream 0xE0: the bare video elementary stream.
        std::vector<uint8_t> video = w.payloads.at(0xE0);
        const VideoScan scan = scan_video_stream(video);
        ASSERT_GT(scan.pictures.size(), 30u);
        // The clean stream must pass first, so the later failure can only come from the insertion.
        EXPECT_TRUE(verify_stream(video, VerifyTarget::Any).passed())
            << failures(verify_stream(video, VerifyTarget::Any));
        // Slice data without a start code prefix, as much as the whole buffer.
        const uint64_t buffer_bytes = scan.sequences.front().vbv_buffer_size_value * 2048ull;
        const ScannedPicture& picture = scan.pictures[20];
        // 0x55 bytes can form no start code prefix, so the block becomes part of picture 20, which
        // grows by a whole buffer. Inserted after the picture, it leaves picture.offset where it
        // was.
        video.insert(video.begin() + static_cast<long>(picture.unit_end), buffer_bytes, 0x55);
        const VerifyReport report = verify_stream(video, VerifyTarget::Any);
        const VerifyCheck* c = find_check(report, "VBV buffer");
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->passed);
        EXPECT_EQ(c->where, "picture 20") << c->detail;
        EXPECT_EQ(c->position, static_cast<int64_t>(picture.offset));
        EXPECT_NE(c->detail.find("underflow"), std::string::npos) << c->detail;
    }
}

// The command: a table and exit status 0 for a good file, 1 and JSON that says so for a
// damaged one.
TEST(VerifyCommand, ExitStatusAndJson) {
    const std::string good = encoded_file(kDvdPal);
    ASSERT_FALSE(good.empty());
    const CommandOutput ok =
        run_command("'" ZENTROVA_CLI_PATH "' verify --target dvd '" + good + "'");
    EXPECT_EQ(ok.status, 0) << ok.text;
    EXPECT_NE(ok.text.find("Result: pass"), std::string::npos) << ok.text;

    std::vector<uint8_t> bytes = file_bytes(good);
    std::string check, where;
    int64_t position = -1;
    // The first damage is the wrong SCR; position receives the offset the JSON must report.
    kDamages[0].apply(bytes, check, position, where);
    const std::string bad = verify_scratch_dir() + "/bad_scr.mpg";
    write_bytes(bad, bytes);
    const CommandOutput failed =
        run_command("'" ZENTROVA_CLI_PATH "' verify --json --target dvd '" + bad + "'");
    // Exit status 1 marks a failed verify; the JSON must say so both overall and in the SCR
    // check's entry.
    EXPECT_EQ(failed.status, 1) << failed.text;
    EXPECT_NE(failed.text.find("\"passed\": false, \"checks\""), std::string::npos) << failed.text;
    EXPECT_NE(failed.text.find("{\"name\": \"SCR\", \"passed\": false, \"position\": " +
                               std::to_string(position)),
              std::string::npos)
        << failed.text;

    const CommandOutput missing =
        run_command("'" ZENTROVA_CLI_PATH "' verify '" + verify_scratch_dir() + "/none.mpg'");
    // A path that does not exist also exits 1, with output naming the file.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.text.find("File"), std::string::npos) << missing.text;
}

}  // namespace
}  // namespace zentrova::testing
