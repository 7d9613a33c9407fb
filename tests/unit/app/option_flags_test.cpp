/*
 * Tests apply_option_flags, which applies command-line OptionFlags to an option state after it has
 * been opened, along with the helpers around it. Each case runs through apply, which opens default
 * add options for a probed source and then applies the flags, reporting through an
 * OptionFlagOutcome-style result of ok, error and notes. The tests cover refused values for
 * controls a preset disables, two-pass average rates, notes when a rule changes a value, aspect
 * and frame-rate parsing, and the texts from describe_options and describe_changes.
 */
#include <gtest/gtest.h>

#include "app/option_flags.h"
#include "app/preset_table.h"

namespace zentrova {
namespace {

// Answers yes to every question and records warnings and log lines, so tests can check what was
// shown.
class QuietView final : public OptionView {
  public:
    void warn(const std::string& text) override { warnings.push_back(text); }
    bool ask_yes_no(const std::string&) override { return true; }
    void log_line(const std::string& text) override { log.push_back(text); }
    std::vector<std::string> warnings, log;
};

ProbedSource probe_of(uint32_t w, uint32_t h, float fps, int stereo = 1) {
    ProbedSource p;
    p.width = w;
    p.height = h;
    p.frame_rate = fps;
    p.bits_per_pixel = 24;
    p.length_frames = 100;
    p.has_usable_audio = 1;
    p.is_stereo = stereo;
    p.channels = stereo ? 2 : 1;
    p.sample_rate = 44100;
    p.bits_per_sample = 16;
    p.suggested_video_kbps = 1500;
    return p;
}

// Bundles the state, the outcome and the view the flags were applied with, so one return value
// carries all three.
struct Applied {
    OptionState state;
    FlagOutcome outcome;
    QuietView view;
};

// Fixes the source and target paths, opens the options, and only then applies the flags, so the
// flags act on the defaults open_options computed.
Applied apply(const ProbedSource& probe, const OptionFlags& flags) {
    Applied a;
    a.state = options_for_add("/src/clip.avi", probe);
    a.state.target_path = "/clip.mpg";
    open_options(a.state);
    a.outcome = apply_option_flags(a.state, flags, a.view);
    return a;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// apply_option_flags keeps the 90000 as given. Only confirm_with_notes cuts it to 80000, adding a
// note that names the asked-for value and writing the log line.
TEST(OptionFlags, Mpeg2CbrAboveTheLimitIsCutAndReported) {
    OptionFlags f;
    f.preset = "mpeg2-hp-hl";
    f.vbr = false;
    f.kbps = 90000;
    Applied a = apply(probe_of(1920, 1080, 30.0f), f);
    ASSERT_TRUE(a.outcome.ok) << a.outcome.error;
    EXPECT_EQ(a.state.family, 1);
    EXPECT_EQ(a.state.slot, 1);
    EXPECT_EQ(a.state.kbps, 90000);
    std::vector<std::string> notes;
    ASSERT_TRUE(confirm_with_notes(a.state, a.view, notes));
    EXPECT_EQ(a.state.kbps, 80000);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(contains(notes[0], "90000")) << notes[0];
    EXPECT_EQ(a.view.log, std::vector<std::string>{
                              "   Video bit rate greater than maximum, setting to maximum."});
}

// Each case sets one flag that the preset does not allow and checks that the error text contains
// the listed part. The last case uses a preset name that does not exist.
TEST(OptionFlags, ValuesForDisabledControlsAreRefused) {
    struct Case {
        const char* preset;
        std::optional<bool> vbr;
        std::optional<int32_t> kbps, chroma, dc_bits, audio_kbps;
        std::optional<bool> video_only;
        const char* error_part;
    };
    const Case cases[] = {
        {"mpeg1-auto", {}, 2000, {}, {}, {}, {}, "MPEG-1 presets set the bit rate"},
        {"dvd", {}, 5000, {}, {}, {}, {}, "--no-vbr"},
        {"dvd", false, 5000, {}, {}, {}, {}, "fixed constant bit rate of 9000"},
        {"mpeg1-pal", true, {}, {}, {}, {}, {}, "no choice of VBR"},
        {"dvd", {}, {}, 422, {}, {}, {}, "High Profile"},
        {"mpeg1-auto", {}, {}, {}, 10, {}, {}, "8 bits"},
        {"mpeg1-auto", {}, {}, {}, {}, 128, true, "video-only"},
        {"vcd", {}, {}, {}, {}, 128, {}, "224"},
        {"mpeg1-auto", {}, {}, {}, {}, 100, {}, "one of 0, 32"},
        {"svcd", {}, {}, {}, {}, {}, {}, "unknown preset"},
    };
    for (const auto& c : cases) {
        OptionFlags f;
        f.preset = c.preset;
        f.vbr = c.vbr;
        f.kbps = c.kbps;
        f.chroma = c.chroma;
        f.dc_bits = c.dc_bits;
        f.audio_kbps = c.audio_kbps;
        f.video_only = c.video_only;
        const Applied a = apply(probe_of(720, 480, 29.97f), f);
        EXPECT_FALSE(a.outcome.ok) << c.preset << " " << c.error_part;
        EXPECT_TRUE(contains(a.outcome.error, c.error_part)) << a.outcome.error;
    }
}

// With two passes a variable-rate MPEG-2 job's --kbps is the average, up to the ceiling the
// preset shows; without them, or for other jobs, the usual rules stand.
TEST(OptionFlags, TwoPassTakesTheRateAsTheAverageUnderTheCeiling) {
    // The expected value is 0 for a case that must be refused. In that case the error must contain
    // error_part.
    struct Case {
        const char* preset;
        std::optional<bool> vbr;
        int32_t kbps;
        bool average;
        int32_t expected_kbps;   // 0: refused
        const char* error_part;  // when refused
    };
    // For dvd, 15000 is the ceiling and is accepted as an average, while 15001 and 0 are refused.
    // Without the average flag, or with --no-vbr, the fixed-rate rules apply again.
    const Case cases[] = {
        {"dvd", {}, 4000, true, 4000, ""},
        {"dvd", {}, 15000, true, 15000, ""},
        {"mpeg2-mp-ll", {}, 1000, true, 1000, ""},
        {"dvd", {}, 15001, true, 0, "ceiling of 15000"},
        {"dvd", {}, 0, true, 0, "between 1 and"},
        {"dvd", {}, 4000, false, 0, "--no-vbr"},
        {"dvd", false, 5000, true, 0, "fixed constant bit rate of 9000"},
        {"mpeg1-auto", {}, 2000, true, 0, "MPEG-1 presets set the bit rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + std::to_string(c.kbps));
        OptionFlags f;
        f.preset = c.preset;
        f.vbr = c.vbr;
        f.kbps = c.kbps;
        f.kbps_is_average = c.average;
        const Applied a = apply(probe_of(720, 480, 29.97f), f);
        if (c.expected_kbps == 0) {
            EXPECT_FALSE(a.outcome.ok);
            EXPECT_TRUE(contains(a.outcome.error, c.error_part)) << a.outcome.error;
        } else {
            ASSERT_TRUE(a.outcome.ok) << a.outcome.error;
            EXPECT_EQ(a.state.kbps, c.expected_kbps);
            // A two-pass average keeps the job in VBR.
            EXPECT_EQ(a.state.vbr, 1);
        }
    }
}

// Each block sets a value that a rule then changes. The result must be ok with exactly one note.
// The changes are 25 fps under mpeg1-ntsc becoming 30 fps, mpeg2-mp-ll at 720x480 being moved to
// slot 6, 11 DC bits under a Main Profile preset dropping to index 0, and video-only under vcd
// being cleared.
TEST(OptionFlags, RuleChangesAreReported) {
    {
        OptionFlags f;
        f.preset = "mpeg1-ntsc";
        f.fps = "25";
        const Applied a = apply(probe_of(352, 240, 29.97f), f);
        ASSERT_TRUE(a.outcome.ok);
        EXPECT_EQ(a.state.frame_rate_index, 4);
        ASSERT_EQ(a.outcome.notes.size(), 1u);
        EXPECT_TRUE(contains(a.outcome.notes[0], "30 fps")) << a.outcome.notes[0];
    }
    {
        OptionFlags f;
        f.preset = "mpeg2-mp-ll";
        const Applied a = apply(probe_of(720, 480, 29.97f), f);
        ASSERT_TRUE(a.outcome.ok);
        EXPECT_EQ(a.state.slot, 6);
        ASSERT_EQ(a.outcome.notes.size(), 1u);
        EXPECT_TRUE(contains(a.outcome.notes[0], "chose dvd")) << a.outcome.notes[0];
    }
    {
        OptionFlags f;
        f.preset = "mpeg2-mp-hl";
        f.dc_bits = 11;
        const Applied a = apply(probe_of(1920, 1152, 30.0f), f);
        ASSERT_TRUE(a.outcome.ok);
        EXPECT_EQ(a.state.dc_index, 0);
        ASSERT_EQ(a.outcome.notes.size(), 1u);
    }
    {
        OptionFlags f;
        f.preset = "vcd";
        f.video_only = true;
        const Applied a = apply(probe_of(352, 240, 29.97f), f);
        ASSERT_TRUE(a.outcome.ok);
        EXPECT_EQ(a.state.video_only, 0);
        EXPECT_EQ(a.outcome.notes.size(), 1u);
    }
}

// A Video CD needs stereo, so a mono source fails. The option rules' own warning reaches the view
// as well.
TEST(OptionFlags, VideoCdNeedsStereo) {
    OptionFlags f;
    f.preset = "vcd";
    const Applied a = apply(probe_of(352, 240, 29.97f, 0), f);
    EXPECT_FALSE(a.outcome.ok);
    EXPECT_TRUE(contains(a.outcome.error, "stereo"));
    ASSERT_EQ(a.view.warnings.size(), 1u);  // the dialog's own warning is shown too
}

// Dvd takes display ratios such as 16:9 and maps them to indices 0 to 3. MPEG-1 takes decimal
// values such as 0.9375, and both accept 1:1. Any other value is refused with an error that names
// --aspect.
TEST(OptionFlags, AspectByValueFollowsThePresetsFamily) {
    struct Case {
        const char* preset;
        const char* value;
        int index;  // -1: refused
    };
    const Case cases[] = {
        {"dvd", "16:9", 2},         {"dvd", "4:3", 1},           {"dvd", "2.21:1", 3},
        {"dvd", "1:1", 0},          {"dvd", "0.9375", -1},       {"dvd", "16:10", -1},
        {"mpeg1-pal", "0.9375", 7}, {"mpeg1-pal", "1.2015", 13}, {"mpeg1-pal", "1:1", 0},
        {"mpeg1-pal", "16:9", -1},  {"mpeg1-pal", "0.9", -1},    {"mpeg1-pal", "", -1},
    };
    for (const Case& c : cases) {
        OptionFlags f;
        f.preset = c.preset;
        f.aspect_value = c.value;
        const Applied a = apply(probe_of(720, 576, 25.0f), f);
        SCOPED_TRACE(std::string(c.preset) + " --aspect " + c.value);
        EXPECT_EQ(a.outcome.ok, c.index >= 0) << a.outcome.error;
        if (c.index >= 0) {
            EXPECT_EQ(a.state.aspect_index, c.index);
        } else {
            EXPECT_TRUE(contains(a.outcome.error, "--aspect")) << a.outcome.error;
        }
    }
}

// The flag values map to list indices: chroma 422 gives 1, aspect 3 gives 2 (flags count from 1),
// 11 DC bits give 3, 384 kbit/s gives 14, and 29.97 gives 3 even though the source runs at 25 fps.
// No note is produced. The preset keeps VBR with its 20000 ceiling.
TEST(OptionFlags, AcceptedValuesLandInTheState) {
    OptionFlags f;
    f.preset = "mpeg2-hp-ml";
    f.chroma = 422;
    f.aspect = 3;
    f.dc_bits = 11;
    f.audio_kbps = 384;
    f.fps = "29.97";
    const Applied a = apply(probe_of(720, 480, 25.0f), f);
    ASSERT_TRUE(a.outcome.ok) << a.outcome.error;
    EXPECT_TRUE(a.outcome.notes.empty());
    EXPECT_EQ(a.state.chroma_index, 1);
    EXPECT_EQ(a.state.aspect_index, 2);
    EXPECT_EQ(a.state.dc_index, 3);
    EXPECT_EQ(a.state.audio_index, 14);
    EXPECT_EQ(a.state.frame_rate_index, 3);
    EXPECT_EQ(a.state.vbr, 1);
    EXPECT_EQ(a.state.kbps, 20000);
}

// The listed rates are accepted with two or three decimals and an optional fps suffix. 29 and 100
// are not rates on the list, and empty text or trailing junk are refused.
TEST(OptionFlags, FrameRateSpellings) {
    struct Case {
        const char* text;
        int index;  // -1: refused
    };
    const Case cases[] = {{"23.976", 0}, {"23.98", 0}, {"24", 1},      {"25", 2},  {"29.97", 3},
                          {"30", 4},     {"30fps", 4}, {"59.94", 6},   {"60", 7},  {"29", -1},
                          {"", -1},      {"abc", -1},  {"29.97x", -1}, {"100", -1}};
    for (const auto& c : cases) {
        const auto index = frame_rate_index_for(c.text);
        if (c.index < 0)
            EXPECT_FALSE(index.has_value()) << c.text;
        else
            EXPECT_EQ(index.value_or(-1), c.index) << c.text;
    }
}

// Frame rate index 2 reads as 25 fps, and aspect index 1 as "aspect 2 (4:3 Display)".
TEST(OptionFlags, DescribesChanges) {
    EncodingJob a;
    a.profile_family = 1;
    a.profile_slot = 6;
    a.vbr_enabled = 1;
    a.video_bit_rate_kbps = 9000;
    a.frame_rate_index = 2;
    a.aspect_index = 1;
    a.audio_bit_rate_index = 11;
    EncodingJob b = a;
    b.frame_rate_index = 4;
    b.video_only = 1;
    EXPECT_EQ(describe_options(a),
              "dvd, VBR max 9000 kbit/s, 25 fps, aspect 2 (4:3 Display), 4:2:0, DC 8 bits, "
              "audio 224 kbit/s");
    // With two passes the job's rate is the average the second pass meets, not a ceiling;
    // a constant-rate job stays as it is.
    EXPECT_EQ(describe_options(a, true),
              "dvd, two-pass VBR average 9000 kbit/s, 25 fps, aspect 2 (4:3 Display), 4:2:0, "
              "DC 8 bits, audio 224 kbit/s");
    EncodingJob constant = a;
    constant.vbr_enabled = 0;
    // The two-pass wording applies only to VBR jobs, so a constant-rate job still reads CBR.
    EXPECT_EQ(describe_options(constant, true).substr(0, 19), "dvd, CBR 9000 kbit/");
    // describe_changes lists only the fields that differ, one line each, and returns an empty list
    // for identical jobs.
    EXPECT_EQ(describe_changes(a, b),
              (std::vector<std::string>{"Frame rate: 25 fps -> 30 fps",
                                        "Audio: 224 kbit/s -> none (video only)"}));
    EXPECT_TRUE(describe_changes(a, a).empty());
}

}  // namespace
}  // namespace zentrova
