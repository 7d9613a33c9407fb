/*
 * Tests the option dialog rules on OptionState: defaults from options_for_add or options_for_edit
 * plus open_options, and how toggle_family, apply_preset, toggle_vbr, toggle_video_only,
 * frame_rate_changed and check_screen_size change slot, rate, frame rate, aspect, audio and the
 * enabled controls. It also tests confirm cutting rates and checking the target, job building
 * through make_job and store_options, kbps text parsing, and the preset name table. Warnings,
 * questions and log lines go through RecordingOptionView, whose yes/no answer a test can set.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/option_state.h"
#include "app/preset_table.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

// Records every warning, question and log line. Questions return the answer field, which is yes
// unless a test changes it.
class RecordingOptionView final : public OptionView {
  public:
    void warn(const std::string& text) override { warnings.push_back(text); }
    bool ask_yes_no(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    void log_line(const std::string& text) override { log.push_back(text); }

    std::vector<std::string> warnings, questions, log;
    bool answer = true;
};

// The suggested rate of 1533 kbit/s is what the MPEG-1 Auto default and the CBR fallbacks below
// are expected to show.
ProbedSource source(uint32_t w, uint32_t h, float fps, int usable_audio = 1, int stereo = 1) {
    ProbedSource p;
    p.width = w;
    p.height = h;
    p.frame_rate = fps;
    p.bits_per_pixel = 24;
    p.length_frames = 250;
    p.has_usable_audio = usable_audio;
    p.is_stereo = stereo;
    p.channels = stereo ? 2 : 1;
    p.sample_rate = 44100;
    p.bits_per_sample = 16;
    p.suggested_video_kbps = 1533;
    return p;
}

// Opens add options for the probe, which is the state the dialog starts from.
OptionState opened_for_add(const ProbedSource& probe, std::string source_path = "/v/clip.avi") {
    OptionState s = options_for_add(source_path, probe);
    open_options(s);
    return s;
}

TEST(OptionSourceRate, MapsTheSourceRateToTheList) {
    struct Case {
        float fps;
        int index;
        bool nonstandard;
    };
    const Case cases[] = {
        {15.0f, 0, true},  {23.5f, 0, true},   {23.6f, 0, false}, {23.976f, 0, false},
        {24.0f, 1, false}, {24.4f, 1, false},  {24.5f, 2, false}, {25.0f, 2, false},
        {25.5f, 3, false}, {29.97f, 3, false}, {30.0f, 4, false}, {30.4f, 4, false},
        {30.5f, 0, true},  {50.0f, 0, true},   {0.0f, 0, true},
    };
    for (const auto& c : cases) {
        const SourceRateIndex r = map_source_frame_rate(c.fps);
        EXPECT_EQ(r.index, c.index) << c.fps;
        EXPECT_EQ(r.nonstandard, c.nonstandard) << c.fps;
    }
}

TEST(OptionOpen, AddDefaultsFollowTheProbe) {
    const OptionState s = opened_for_add(source(352, 240, 29.97f), "/videos/my.clip.avi");
    // Only the last extension is replaced, so my.clip.avi becomes my.clip.mpg.
    EXPECT_EQ(s.target_path, "/videos/my.clip.mpg");
    EXPECT_EQ(s.family, 0);
    EXPECT_EQ(s.slot, 1);
    // MPEG-1 Auto starts as CBR at the probe's suggested rate, with the rate box disabled.
    EXPECT_EQ(s.kbps, 1533);
    EXPECT_EQ(s.rate_label, "CBR : ");
    EXPECT_EQ(s.frame_rate_index, 3);
    EXPECT_EQ(s.audio_index, 7);  // 112 kbit/s for stereo
    EXPECT_TRUE(s.enabled.vbr_box);
    EXPECT_FALSE(s.enabled.kbps_box);
    EXPECT_FALSE(s.enabled.chroma_list);
    EXPECT_TRUE(s.enabled.audio_list);

    const OptionState mono = opened_for_add(source(352, 240, 29.97f, 1, 0));
    EXPECT_EQ(mono.audio_index, 2);  // 48 kbit/s

    // A source without usable audio starts video-only, with the audio list disabled.
    const OptionState silent = opened_for_add(source(352, 240, 29.97f, 0, 0));
    EXPECT_EQ(silent.video_only, 1);
    EXPECT_EQ(silent.audio_index, 0);
    EXPECT_FALSE(silent.enabled.audio_list);
}

// confirm checks the target's folder, so the source lives in a real temporary folder and the
// derived target lands there.
TEST(OptionFamily, Pal720x576SwitchesToDvdAndOkStoresTheLimit) {
    const fs::path dir = fs::temp_directory_path() / ("zentrova_opt_" + std::to_string(getpid()));
    fs::create_directories(dir);
    RecordingOptionView view;
    OptionState s = opened_for_add(source(720, 576, 25.0f), (dir / "pal.avi").string());
    // At 720x576, the family button picks slot 6 (dvd): VBR with its 15000 ceiling, 25 fps for 25
    // fps material, aspect 1 and audio index 11.
    toggle_family(s, view);
    EXPECT_EQ(s.family, 1);
    EXPECT_EQ(s.slot, 6);
    EXPECT_EQ(s.vbr, 1);
    EXPECT_EQ(s.rate_label, "MAX : ");
    EXPECT_EQ(s.kbps, 15000);
    EXPECT_EQ(s.frame_rate_index, 2);  // DVD keeps PAL material at 25 fps
    EXPECT_EQ(s.aspect_index, 1);
    EXPECT_EQ(s.audio_index, 11);
    EXPECT_FALSE(s.enabled.kbps_box);
    EXPECT_FALSE(s.enabled.chroma_list);
    EXPECT_TRUE(s.enabled.dc_list);

    ASSERT_TRUE(confirm(s, view));
    // On confirm, the ceiling is lowered to 9000.
    EXPECT_EQ(s.kbps, 9000);
    EXPECT_TRUE(view.log.empty());  // VBR: the ceiling is cut without a log line
    EXPECT_TRUE(view.warnings.empty());

    // And back: MPEG-1 Auto with the opened frame rate and the suggestion.
    toggle_family(s, view);
    EXPECT_EQ(s.family, 0);
    EXPECT_EQ(s.slot, 1);
    EXPECT_EQ(s.vbr, 0);
    EXPECT_EQ(s.kbps, 1533);
    EXPECT_EQ(s.frame_rate_index, 2);
    EXPECT_EQ(s.aspect_index, 0);
    fs::remove_all(dir);
}

// Slot 7 takes only sizes within Low Level, which is 352x288. Sizes up to 720x576 take slot 6,
// sizes up to 1440x1152 such as 1280x720 take slot 5, and larger sizes such as 1920x1080 take slot
// 4. The rate is always the chosen slot's VBR ceiling.
TEST(OptionFamily, FamilyButtonChoosesTheMainProfileSlotBySize) {
    struct Case {
        uint32_t w, h;
        int slot;
    };
    // 352x480 and 640x240 do not fit Low Level (352x288): Main Level takes them.
    const Case cases[] = {{1920, 1200, 4}, {1440, 1152, 5}, {1280, 720, 5}, {720, 480, 6},
                          {352, 480, 6},   {640, 240, 6},   {352, 240, 7},  {1920, 1080, 4}};
    for (const auto& c : cases) {
        RecordingOptionView view;
        OptionState s = opened_for_add(source(c.w, c.h, 30.0f));
        toggle_family(s, view);
        EXPECT_EQ(s.slot, c.slot) << c.w << "x" << c.h;
        EXPECT_EQ(s.kbps, preset(1, c.slot).max_vbr_kbps);
    }
}

TEST(OptionConfirm, CbrAboveTheLimitIsCutWithALogLine) {
    EncodingJob job;
    job.source_path = "/big.avi";
    job.target_path = "/big.mpg";  // directly in the root: no folder check
    job.profile_family = 1;
    job.profile_slot = 1;
    job.vbr_enabled = 0;
    job.video_bit_rate_kbps = 90000;
    // options_for_edit takes family, slot, VBR and rate from the stored job. As a CBR job it keeps
    // 90000 and leaves the rate box enabled.
    OptionState s = options_for_edit(job, source(1920, 1080, 30.0f));
    open_options(s);
    EXPECT_EQ(s.rate_label, "CBR : ");
    EXPECT_EQ(s.kbps, 90000);
    EXPECT_TRUE(s.enabled.kbps_box);

    RecordingOptionView view;
    // confirm cuts a CBR rate above the preset's limit to 80000 and logs it, without asking
    // anything.
    ASSERT_TRUE(confirm(s, view));
    EXPECT_EQ(s.kbps, 80000);
    ASSERT_EQ(view.log.size(), 1u);
    EXPECT_EQ(view.log[0], "   Video bit rate greater than maximum, setting to maximum.");
    EXPECT_TRUE(view.questions.empty());
}

TEST(OptionConfirm, RefusesATargetLongerThanTheRecordHolds) {
    RecordingOptionView view;
    OptionState s = opened_for_add(source(352, 240, 30.0f));
    // The path is 1 + 250 + 4 = 255 characters, one more than the 254 allowed.
    s.target_path = "/" + std::string(250, 'a') + ".mpg";
    EXPECT_FALSE(confirm(s, view));
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_NE(view.warnings[0].find("longer than 254 characters"), std::string::npos);
}

TEST(OptionVideoCd, SizeWarningsFollowTheFrameRate) {
    RecordingOptionView view;
    // A PAL Video CD source: 25 fps and no warning.
    OptionState s = opened_for_add(source(352, 288, 25.0f));
    // Video CD fixes the rate at 1150 and the audio at index 11, and disables both the audio list
    // and the VBR box. 352x288 at 25 fps gives no warning.
    apply_preset(s, 7, view);
    EXPECT_EQ(s.slot, 7);
    EXPECT_EQ(s.frame_rate_index, 2);
    EXPECT_EQ(s.kbps, 1150);
    EXPECT_EQ(s.audio_index, 11);
    EXPECT_FALSE(s.enabled.audio_list);
    EXPECT_FALSE(s.enabled.vbr_box);
    EXPECT_TRUE(view.warnings.empty());

    // At 29.97 fps only 352x240 is expected. At 24 fps neither Video CD size fits, so the warning
    // text differs.
    s.frame_rate_index = 3;
    frame_rate_changed(s, view);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(view.warnings[0],
              "The size of the screen is not 352 X 240. It may not be played on some decoders."
              "\n                   The screen size of current source file : 352 X 288");

    view.warnings.clear();
    s.frame_rate_index = 2;
    frame_rate_changed(s, view);
    EXPECT_TRUE(view.warnings.empty());

    s.frame_rate_index = 1;
    frame_rate_changed(s, view);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(view.warnings[0],
              "The size of the screen is neither 352 X 240 nor 352 X 288.  It may not be played "
              "on some decoders.\n                               The screen size of current "
              "source file : 352 X 288");
}

// Switching from slot 3 to Video CD is refused in every case, keeping slot, rate and audio. Mono
// sound and missing usable audio each give their own warning, while usable audio missing on a
// stereo source is refused without a warning.
TEST(OptionVideoCd, NeedsUsableStereoAudio) {
    struct Case {
        int usable, stereo;
        const char* warning;  // nullptr: no warning
    };
    const Case cases[] = {
        {1, 0, "It is available only when the audio format of the source file is in stereo."},
        {0, 0, "Audio channel in stereo format must be included in the file."},
        {0, 1, nullptr},
    };
    for (const auto& c : cases) {
        RecordingOptionView view;
        OptionState s = opened_for_add(source(352, 240, 29.97f, c.usable, c.stereo));
        apply_preset(s, 3, view);
        const OptionState before = s;
        apply_preset(s, 7, view);
        EXPECT_EQ(s.slot, 3);
        EXPECT_EQ(s.kbps, before.kbps);
        EXPECT_EQ(s.audio_index, before.audio_index);
        if (c.warning) {
            ASSERT_EQ(view.warnings.size(), 1u);
            EXPECT_EQ(view.warnings[0], c.warning);
        } else {
            EXPECT_TRUE(view.warnings.empty());
        }
    }
}

// NTSC (slot 5) turns a chosen 25 fps into 30 fps but allows 29.97. Its rate is 1098, and aspect 0
// keeps square pixels.
TEST(OptionFrameRate, PresetsAndSelectionRules) {
    RecordingOptionView view;
    // NTSC: 25 fps selected becomes 30 fps.
    OptionState s = opened_for_add(source(352, 240, 25.0f));
    apply_preset(s, 5, view);
    EXPECT_EQ(s.frame_rate_index, 4);
    EXPECT_EQ(s.aspect_index, 0);  // square pels keep a square-pixel source as it is
    EXPECT_EQ(s.kbps, 1098);
    s.frame_rate_index = 2;
    frame_rate_changed(s, view);
    EXPECT_EQ(s.frame_rate_index, 4);
    s.frame_rate_index = 3;  // 29.97 is allowed
    frame_rate_changed(s, view);
    EXPECT_EQ(s.frame_rate_index, 3);

    // PAL accepts 25 and 50 only.
    apply_preset(s, 6, view);
    EXPECT_EQ(s.frame_rate_index, 2);
    EXPECT_EQ(s.aspect_index, 0);
    s.frame_rate_index = 5;
    frame_rate_changed(s, view);
    EXPECT_EQ(s.frame_rate_index, 5);
    s.frame_rate_index = 3;
    frame_rate_changed(s, view);
    EXPECT_EQ(s.frame_rate_index, 2);

    // A 15 fps source is non-standard: presets 1 to 4 take 23.976, NTSC too.
    OptionState slow = opened_for_add(source(320, 240, 15.0f));
    EXPECT_EQ(slow.frame_rate_index, 0);
    // Starting from index 6 each time shows that presets 1 to 5 reset a nonstandard 15 fps source
    // to index 0.
    for (int slot : {1, 2, 3, 4, 5}) {
        slow.frame_rate_index = 6;
        apply_preset(slow, slot, view);
        EXPECT_EQ(slow.frame_rate_index, 0) << slot;
    }

    // MPEG-2 Main Level presets refuse the double rates.
    toggle_family(s, view);
    s.frame_rate_index = 7;
    frame_rate_changed(s, view);
    EXPECT_EQ(s.frame_rate_index, 4);
}

// MPEG-2 slots 1 to 5 all switch to VBR at their ceiling with the rate box disabled. Only slots 1
// to 3 enable the chroma list.
TEST(OptionPresets, Mpeg2PresetsForceVbrAndTheirCeilings) {
    RecordingOptionView view;
    OptionState s = opened_for_add(source(352, 240, 30.0f));  // fits every preset
    toggle_family(s, view);
    for (int slot = 1; slot <= 5; ++slot) {
        apply_preset(s, slot, view);
        EXPECT_EQ(s.slot, slot);
        EXPECT_EQ(s.vbr, 1);
        EXPECT_EQ(s.rate_label, "MAX : ");
        EXPECT_EQ(s.kbps, preset(1, slot).max_vbr_kbps);
        EXPECT_EQ(s.enabled.chroma_list, slot <= 3) << slot;
        EXPECT_FALSE(s.enabled.kbps_box);
    }
}

// check_screen_size moves a slot the source does not fit into a neighbouring slot. Slots 1 to 3
// and slots 4 to 7 each stay within their own group, for example slot 3 at 1280x720 becomes 2 and
// slot 7 at 640x480 becomes 6. No warning is shown.
TEST(OptionScreenSize, Mpeg2SlotsAreRechosenToFitTheSource) {
    struct Case {
        int slot;
        uint32_t w, h;
        int expected;
    };
    const Case cases[] = {
        {1, 1920, 1152, 1}, {1, 2048, 1152, 2}, {1, 1920, 1200, 1}, {2, 1440, 1152, 2},
        {2, 1600, 900, 1},  {3, 720, 480, 3},   {3, 720, 576, 3},   {3, 1280, 720, 2},
        {4, 1920, 1152, 4}, {4, 2048, 1200, 4}, {5, 1600, 1200, 4}, {5, 1440, 1152, 5},
        {6, 720, 480, 6},   {6, 720, 576, 6},   {6, 1280, 720, 5},  {7, 352, 240, 7},
        {7, 352, 288, 7},   {7, 640, 480, 6},
    };
    for (const auto& c : cases) {
        RecordingOptionView view;
        OptionState s = opened_for_add(source(c.w, c.h, 30.0f));
        s.family = 1;
        s.slot = c.slot;
        check_screen_size(s, view);
        EXPECT_EQ(s.slot, c.expected) << c.slot << " " << c.w << "x" << c.h;
        EXPECT_TRUE(view.warnings.empty());
    }
}

TEST(OptionChroma, MainProfileNeverKeeps422) {
    RecordingOptionView view;
    OptionState s = opened_for_add(source(720, 480, 30.0f));
    toggle_family(s, view);
    apply_preset(s, 3, view);
    ASSERT_TRUE(s.enabled.chroma_list);
    s.chroma_index = 1;
    s.dc_index = 3;
    // Moving to slot 6 disables the chroma list and resets both 4:2:2 and 11-bit DC to index 0.
    apply_preset(s, 6, view);
    EXPECT_FALSE(s.enabled.chroma_list);
    EXPECT_EQ(s.chroma_index, 0);
    EXPECT_EQ(s.dc_index, 0);  // 11 bits is High Profile only

    // Back on slot 3, dc_precision_changed keeps 11 bits.
    apply_preset(s, 3, view);
    s.dc_index = 3;
    dc_precision_changed(s);
    EXPECT_EQ(s.dc_index, 3);
}

TEST(OptionVbr, ToggleSetsLabelBoxAndRate) {
    RecordingOptionView view;
    OptionState s = opened_for_add(source(720, 480, 30.0f));
    toggle_family(s, view);  // slot 6
    // For dvd, turning VBR off gives a fixed 9000 CBR with the rate box still disabled.
    toggle_vbr(s);
    EXPECT_EQ(s.vbr, 0);
    EXPECT_EQ(s.rate_label, "CBR : ");
    EXPECT_EQ(s.kbps, 9000);
    EXPECT_FALSE(s.enabled.kbps_box);

    apply_preset(s, 3, view);
    // On slot 3, CBR starts at the suggested 1533 with the box enabled. Switching back to VBR
    // restores the 20000 ceiling and disables the box again.
    toggle_vbr(s);
    EXPECT_EQ(s.kbps, 1533);
    EXPECT_TRUE(s.enabled.kbps_box);
    toggle_vbr(s);
    EXPECT_EQ(s.rate_label, "MAX : ");
    EXPECT_EQ(s.kbps, 20000);
    EXPECT_FALSE(s.enabled.kbps_box);

    OptionState m1 = opened_for_add(source(352, 240, 30.0f));
    // For MPEG-1 Auto, VBR shows 104857 and CBR returns to the suggestion, with the rate box
    // disabled either way.
    toggle_vbr(m1);
    EXPECT_EQ(m1.kbps, 104857);
    toggle_vbr(m1);
    EXPECT_EQ(m1.kbps, 1533);
    EXPECT_FALSE(m1.enabled.kbps_box);
}

TEST(OptionVideoOnly, ClearingWithoutUsableAudioSetsTheBoxAgain) {
    // Without usable audio, clearing video-only sets it again, and the audio index stays 0.
    OptionState s = opened_for_add(source(352, 240, 30.0f, 0, 0));
    s.video_only = 0;
    toggle_video_only(s);
    EXPECT_EQ(s.video_only, 1);
    EXPECT_EQ(s.audio_index, 0);

    OptionState a = opened_for_add(source(352, 240, 30.0f));
    a.video_only = 1;
    // Checking video-only zeroes and disables the audio. Clearing it restores the stereo default,
    // index 7.
    toggle_video_only(a);
    EXPECT_EQ(a.audio_index, 0);
    EXPECT_FALSE(a.enabled.audio_list);
    a.video_only = 0;
    toggle_video_only(a);
    EXPECT_EQ(a.audio_index, 7);
    EXPECT_TRUE(a.enabled.audio_list);
}

TEST(OptionJob, MakeJobAndStoreOptions) {
    ProbedSource probe = source(352, 240, 29.97f);
    probe.length_frames = 900;
    probe.bits_per_pixel = 16;
    OptionState s = opened_for_add(probe);
    const EncodingJob job = make_job(s, probe);
    EXPECT_EQ(job.source_path, "/v/clip.avi");
    EXPECT_EQ(job.target_path, "/v/clip.mpg");
    EXPECT_EQ(job.status, "Waiting");
    // 900 frames at 29.97 fps give 30 seconds.
    EXPECT_EQ(job.duration_seconds, 30u);
    EXPECT_EQ(job.source_bits_per_pixel, 16);
    EXPECT_FLOAT_EQ(job.source_frame_rate, 29.97f);
    EXPECT_EQ(job.video_bit_rate_kbps, 1533);
    EXPECT_EQ(job.audio_bit_rate_index, 7);

    // Edit keeps the stored source values and status.
    EncodingJob edited = job;
    edited.status = "Done";
    s.target_path = "/v/other.mpg";
    s.kbps = 800;
    // store_options writes only the dialog's values. Status and the source-derived duration stay
    // as they were.
    store_options(s, edited);
    EXPECT_EQ(edited.target_path, "/v/other.mpg");
    EXPECT_EQ(edited.video_bit_rate_kbps, 800);
    EXPECT_EQ(edited.status, "Done");
    EXPECT_EQ(edited.duration_seconds, 30u);
}

// Surrounding spaces are ignored and 0 to 1000000 is accepted. Signs, trailing letters, empty text
// and values too large for the type all get the same error text.
TEST(OptionKbpsText, WholeNumbersInRange) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"0", true, 0},        {" 1150 ", true, 1150},   {"1000000", true, 1000000},
        {"1000001", false, 0}, {"-5", false, 0},         {"12a", false, 0},
        {"", false, 0},        {"99999999999", false, 0}};
    for (const auto& c : cases) {
        int32_t kbps = -1;
        std::string error;
        EXPECT_EQ(parse_kbps_text(c.text, kbps, error), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(kbps, c.value);
        else
            EXPECT_EQ(error, "Please enter an integer between 0 and 1000000.");
    }
}

// There are 14 command-line names, and each one maps to its preset and back. An unknown name has
// no preset, and family 2 and slot 8 are out of range.
TEST(OptionPresetNames, EveryCommandLineNameNamesItsPreset) {
    EXPECT_EQ(preset_names().size(), 14u);
    for (const auto& p : preset_names()) {
        ASSERT_NE(find_preset(p.family, p.slot), nullptr) << p.name;
        EXPECT_EQ(preset_by_name(p.name)->slot, p.slot);
        EXPECT_EQ(preset_name(p.family, p.slot), p.name);
    }
    EXPECT_FALSE(preset_by_name("svcd").has_value());
    EXPECT_EQ(find_preset(2, 1), nullptr);
    EXPECT_EQ(find_preset(0, 8), nullptr);
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// Discs code only their own rates: DVD 25 or 29.97 fps, Video CD 25 or 29.97 fps, chosen by
// whether the source is PAL material (25 or 50 fps); everything else is converted.
TEST(OptionDiscRates, DvdAndVideoCdPickTheirRateFromTheSource) {
    // DVD (slot 6) and Video CD (slot 7) share the rule tested here, so each source rate is
    // checked against both.
    struct Case {
        float source_fps;
        int32_t expected_index;  // 2 = 25 fps, 3 = 29.97 fps
    };
    const Case cases[] = {{25.0f, 2},   {50.0f, 2}, {29.97f, 3}, {30.0f, 3},
                          {23.976f, 3}, {24.0f, 3}, {15.0f, 3},  {59.94f, 3}};
    for (const Case& c : cases) {
        RecordingOptionView view;
        OptionState dvd = opened_for_add(source(720, 480, c.source_fps));
        toggle_family(dvd, view);
        apply_preset(dvd, 6, view);
        EXPECT_EQ(dvd.frame_rate_index, c.expected_index) << "DVD from " << c.source_fps;
        OptionState vcd = opened_for_add(source(352, 240, c.source_fps));
        apply_preset(vcd, 7, view);
        EXPECT_EQ(vcd.frame_rate_index, c.expected_index) << "VCD from " << c.source_fps;
    }
}

// A 29.97 fps source on dvd returns to 29.97 from every non-DVD choice, while the other DVD rate,
// 25 fps, is kept.
TEST(OptionDiscRates, DvdRefusesRatesOutsideDvdVideo) {
    RecordingOptionView view;
    OptionState s = opened_for_add(source(720, 480, 29.97f));
    toggle_family(s, view);
    apply_preset(s, 6, view);
    for (const int32_t chosen : {0, 1, 4, 5, 6, 7}) {
        s.frame_rate_index = chosen;
        frame_rate_changed(s, view);
        EXPECT_EQ(s.frame_rate_index, 3) << "selection " << chosen;
    }
    s.frame_rate_index = 2;  // 25 fps is a DVD rate: kept
    frame_rate_changed(s, view);
    EXPECT_EQ(s.frame_rate_index, 2);
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// frame_rate_offered shows all eight rates for MPEG-1 Auto, but only 25 and 29.97 for dvd.
TEST(OptionDiscRates, OnlyTheDvdListIsNarrowed) {
    RecordingOptionView view;
    OptionState s = opened_for_add(source(720, 480, 29.97f));
    for (int32_t i = 0; i < 8; ++i) EXPECT_TRUE(frame_rate_offered(s, i)) << i;  // MPEG-1 Auto
    toggle_family(s, view);
    apply_preset(s, 6, view);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(frame_rate_offered(s, i), i == 2 || i == 3) << i;
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// No warning for 720x480, 704x480, 352x240 and 721x481 at 29.97 fps, or for 720x576 and 352x288 at
// 25 fps. A size paired with the other system's rate, or 640x480, warns. The warning names the
// size and suggests --scale fit, and scaling with Fit suppresses it.
TEST(OptionDiscSizes, DvdWarnsAboutSizesAuthoringToolsRefuse) {
    struct Case {
        uint32_t w, h;
        float fps;
        ScaleMode scale;
        bool warned;
    };
    const Case cases[] = {
        {720, 480, 29.97f, ScaleMode::Off, false}, {704, 480, 29.97f, ScaleMode::Off, false},
        {352, 240, 29.97f, ScaleMode::Off, false}, {721, 481, 29.97f, ScaleMode::Off, false},
        {720, 576, 25.0f, ScaleMode::Off, false},  {352, 288, 25.0f, ScaleMode::Off, false},
        {352, 240, 25.0f, ScaleMode::Off, true},   {640, 480, 29.97f, ScaleMode::Off, true},
        {720, 576, 29.97f, ScaleMode::Off, true},  {640, 480, 29.97f, ScaleMode::Fit, false},
    };
    for (const Case& c : cases) {
        RecordingOptionView view;
        OptionState s = opened_for_add(source(c.w, c.h, c.fps));
        s.scale_mode = c.scale;
        toggle_family(s, view);
        // Warnings from the family toggle are cleared so that only apply_preset's warnings are
        // counted.
        view.warnings.clear();
        apply_preset(s, 6, view);
        ASSERT_EQ(s.slot, 6) << c.w << "x" << c.h;
        ASSERT_EQ(view.warnings.size(), c.warned ? 1u : 0u) << c.w << "x" << c.h << "@" << c.fps;
        if (c.warned) {
            EXPECT_NE(view.warnings[0].find("not a DVD size"), std::string::npos);
            EXPECT_NE(view.warnings[0].find("--scale fit"), std::string::npos);
            EXPECT_NE(view.warnings[0].find(std::to_string(c.w) + " X " + std::to_string(c.h)),
                      std::string::npos)
                << view.warnings[0];
        }
    }
    // Choosing a rate of the other television system warns as well.
    RecordingOptionView view;
    OptionState s = opened_for_add(source(720, 480, 29.97f));
    toggle_family(s, view);
    apply_preset(s, 6, view);
    ASSERT_TRUE(view.warnings.empty());
    // Choosing 25 fps for 720x480 material warns with the 720 X 576 size that rate expects.
    s.frame_rate_index = 2;  // 25 fps
    frame_rate_changed(s, view);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_NE(view.warnings[0].find("720 X 576"), std::string::npos) << view.warnings[0];
}

// With Fit scaling, a 640x480 source can take slot 7 without a size warning.
TEST(OptionDiscSizes, ScaledVideoCdGetsNoSizeWarning) {
    RecordingOptionView view;
    OptionState s = opened_for_add(source(640, 480, 29.97f));
    s.scale_mode = ScaleMode::Fit;
    apply_preset(s, 7, view);
    EXPECT_EQ(s.slot, 7);
    EXPECT_TRUE(view.warnings.empty());
}

}  // namespace
}  // namespace zentrova
