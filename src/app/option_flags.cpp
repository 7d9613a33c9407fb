/*
 * Applies command-line option flags to an OptionState through the option rule functions
 * (toggle_family, apply_preset, toggle_vbr, frame_rate_changed and others). A note is collected
 * wherever the rules chose a different value, and a single error ends the run where a flag cannot
 * be honoured. The preset is applied first, then one step per flag in a fixed order. The file also
 * parses aspect and frame-rate text into list indexes and renders a job's options, or the
 * differences between two jobs, as readable text.
 */
#include "app/option_flags.h"

#include <cmath>
#include <cstdlib>

#include "app/preset_table.h"
#include "app/system_setup.h"
#include "common/output_frame.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

// The MPEG-2 slot whose refusal is reported as a frame-size problem under the name "DVD".
constexpr int32_t kDvdPresetSlot = 6;

std::string preset_label(int32_t family, int32_t slot) {
    const std::string_view name = preset_name(family, slot);
    // A family or slot without a name still reads in messages, for example "family 0 slot 9".
    return name.empty() ? strprintf("family %d slot %d", family, slot) : std::string(name);
}

std::string current_preset_label(const OptionState& s) {
    return preset_label(s.family, s.slot);
}

std::string fps_text(int32_t index) {
    const auto names = frame_rate_short_names();
    // An index outside the name list gives "frame rate #N" instead of reading past the list.
    return index >= 0 && static_cast<std::size_t>(index) < names.size()
               ? std::string(names[index]) + " fps"
               : strprintf("frame rate #%d", index);
}

std::string audio_text(int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < kAudioBitRatesKbps.size()
               ? strprintf("%d kbit/s", kAudioBitRatesKbps[index])
               : strprintf("audio rate #%d", index);
}

std::string aspect_text(int32_t family, int32_t index) {
    const auto list = aspect_list(family);
    // The entry number is shown from 1: index 1 gives "2 (entry text)", and an out-of-range -1
    // gives just "0".
    return index >= 0 && static_cast<std::size_t>(index) < list.size()
               ? strprintf("%d (%s)", index + 1, std::string(list[index]).c_str())
               : strprintf("%d", index + 1);
}

std::string rate_text(int32_t vbr, int32_t kbps) {
    // A nonzero vbr gives "VBR max 8000 kbit/s"; zero gives "CBR 8000 kbit/s".
    return strprintf("%s %d kbit/s", vbr ? "VBR max" : "CBR", kbps);
}

FlagOutcome fail(std::string error) {
    FlagOutcome out;
    out.ok = false;
    out.error = std::move(error);
    return out;
}

std::string allowed_values(std::span<const std::string_view> names) {
    std::string all;
    // Joins the names with ", ", with no separator before the first.
    for (const auto& n : names) all += (all.empty() ? "" : ", ") + std::string(n);
    return all;
}

// The family is toggled first because apply_preset picks a slot within the current family.
// Afterwards the rules may settle on another slot for this source. For MPEG-1 that mismatch is an
// error, as it is for the MPEG-2 DVD slot; any other mismatch is only a note.
FlagOutcome apply_preset_flag(OptionState& s, const std::string& name, OptionView& view) {
    const auto wanted = preset_by_name(name);
    if (!wanted) {
        std::vector<std::string_view> names;
        for (const auto& p : preset_names()) names.push_back(p.name);
        return fail(strprintf("--preset %s: unknown preset; one of %s", name.c_str(),
                              allowed_values(names).c_str()));
    }
    FlagOutcome out;
    if (wanted->family != s.family) toggle_family(s, view);
    apply_preset(s, wanted->slot, view);
    if (s.family == kFamilyMpeg1 && s.slot != wanted->slot)
        return fail(
            strprintf("--preset %s: Video CD needs stereo PCM audio in the source", name.c_str()));
    if (s.family == kFamilyMpeg2 && wanted->slot == kDvdPresetSlot && s.slot != wanted->slot) {
        // A DVD that does not fit the disc is not a DVD: say so instead of making another
        // kind of file.
        const FramePlan plan = plan_frame(SystemType::Dvd, level_for(SystemType::Dvd, 6), false,
                                          s.source_shape, 1, ScaleMode::Off);
        return fail(strprintf("--preset %s: %s", name.c_str(),
                              frame_size_problem(plan, s.source_shape, "DVD").c_str()));
    }
    if (s.slot != wanted->slot)
        out.notes.push_back(strprintf(
            "--preset %s: the %dx%d source does not fit it; the rules "
            "chose %s",
            name.c_str(), s.source_width, s.source_height, current_preset_label(s).c_str()));
    return out;
}

}  // namespace

std::optional<int32_t> aspect_index_for(int32_t family, const std::string& value) {
    // "1:1" and "square" map to entry 0 in either family.
    if (value == "1:1" || value == "square") return 0;
    const auto list = aspect_list(family);
    if (family == kFamilyMpeg2) {
        // Entries 2 to 4 are "4:3 Display", "16:9 Display", "2.21:1 Display".
        for (std::size_t i = 1; i < list.size(); ++i)
            if (list[i].substr(0, list[i].find(' ')) == value) return static_cast<int32_t>(i);
        return std::nullopt;
    }
    // MPEG-1 entries start with the pel ratio: "0.9375 - CCIR601 625 lines (PAL)".
    char* end = nullptr;
    const double ratio = std::strtod(value.c_str(), &end);
    // strtod on an empty string stops at its terminator, so without the empty check "" would be
    // read as 0.
    if (value.empty() || *end != '\0') return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::fabs(std::strtod(std::string(list[i]).c_str(), nullptr) - ratio) < 5e-5)
            return static_cast<int32_t>(i);
    return std::nullopt;
}

std::optional<int32_t> frame_rate_index_for(const std::string& text) {
    std::string t = text;
    // Strips "fps" and trailing spaces, so "25 fps" becomes "25". A bare "fps" is not stripped,
    // because it is not longer than three characters, and then matches nothing.
    if (t.size() > 3 && t.substr(t.size() - 3) == "fps") t.resize(t.size() - 3);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    const auto names = frame_rate_short_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == t) return static_cast<int32_t>(i);
    // Also the exact ratios and common spellings of them ("23.98", "29.970", "59.940").
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (t.empty() || end == nullptr || *end != '\0') return std::nullopt;
    static constexpr double kRates[8] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50,
                                         60000.0 / 1001, 60};
    // The position in kRates is returned as the frame-rate index. "23.98" lies 0.0024 from
    // 24000/1001 and gives 0; "29.970" gives 3.
    for (int32_t i = 0; i < 8; ++i)
        if (std::abs(v - kRates[i]) < 0.006) return i;
    return std::nullopt;
}

namespace {

// Each flag's step returns its notes, or the error that ends the run.

FlagOutcome apply_vbr_flag(OptionState& s, const OptionFlags& f, OptionView&) {
    // Acts only when the wanted switch differs from the current one, compared as booleans. Asking
    // for what is already set succeeds even when the VBR box is disabled.
    if (f.vbr && (*f.vbr != 0) != (s.vbr != 0)) {
        if (!s.enabled.vbr_box)
            return fail(strprintf("--%s: preset %s has no choice of VBR", *f.vbr ? "vbr" : "no-vbr",
                                  current_preset_label(s).c_str()));
        toggle_vbr(s);
    }
    return {};
}

FlagOutcome apply_kbps_flag(OptionState& s, const OptionFlags& f, OptionView&) {
    if (!f.kbps) return {};
    // With MPEG-2 VBR, an average value is the two-pass average and replaces the ceiling in
    // s.kbps. With a ceiling of 9800, for example, 1 to 9800 is accepted.
    if (s.vbr && f.kbps_is_average && s.family == kFamilyMpeg2) {
        if (*f.kbps < 1 || *f.kbps > s.kbps)
            return fail(
                strprintf("--kbps %d: the two-pass average lies between 1 and the "
                          "ceiling of %d kbit/s",
                          *f.kbps, s.kbps));
        s.kbps = *f.kbps;
        return {};
    }
    // A disabled box is explained three ways: MPEG-1 fixed rates, a VBR ceiling, or a fixed
    // constant rate.
    if (!s.enabled.kbps_box) {
        if (s.family == kFamilyMpeg1)
            return fail(
                strprintf("--kbps: the MPEG-1 presets set the bit rate themselves "
                          "(%s uses %d kbit/s)",
                          current_preset_label(s).c_str(), s.kbps));
        if (s.vbr)
            return fail(
                strprintf("--kbps: with VBR the bit rate is the preset's ceiling "
                          "(%d kbit/s); add --no-vbr for a constant bit rate",
                          s.kbps));
        return fail(strprintf("--kbps: preset %s has a fixed constant bit rate of %d kbit/s",
                              current_preset_label(s).c_str(), s.kbps));
    }
    if (*f.kbps < 0 || *f.kbps > kMaxKbpsEntry)
        return fail(strprintf("--kbps %d: Please enter an integer between %d and %d.", *f.kbps, 0,
                              kMaxKbpsEntry));
    s.kbps = *f.kbps;
    return {};
}

FlagOutcome apply_chroma_flag(OptionState& s, const OptionFlags& f, OptionView&) {
    if (!f.chroma) return {};
    if (*f.chroma != 420 && *f.chroma != 422)
        return fail(strprintf("--chroma %d: one of 420, 422", *f.chroma));
    // 420 gives index 0 and 422 gives index 1. A request equal to the current format passes even
    // when the list is disabled.
    const int32_t index = *f.chroma == 422 ? 1 : 0;
    if (index != s.chroma_index) {
        if (!s.enabled.chroma_list)
            return fail(
                strprintf("--chroma %d: only the High Profile presets (mpeg2-hp-hl, "
                          "mpeg2-hp-h14, mpeg2-hp-ml) offer 4:2:2",
                          *f.chroma));
        s.chroma_index = index;
    }
    return {};
}

// The aspect as a value (ratio or pel ratio), then as an entry number of the list.
FlagOutcome apply_aspect_flags(OptionState& s, const OptionFlags& f, OptionView&) {
    // The value form runs before the number form, so when both are given the number wins.
    if (f.aspect_value) {
        const std::optional<int32_t> index = aspect_index_for(s.family, *f.aspect_value);
        if (!index)
            return fail(strprintf(s.family == kFamilyMpeg2
                                      ? "--aspect %s: MPEG-2 presets take 1:1, 4:3, 16:9 or 2.21:1"
                                      : "--aspect %s: MPEG-1 presets take a pel ratio of their "
                                        "list (1:1, 0.6735 ... 1.2015) or an entry number",
                                  f.aspect_value->c_str()));
        s.aspect_index = *index;
    }
    if (f.aspect) {
        const auto list = aspect_list(s.family);
        if (*f.aspect < 1 || static_cast<std::size_t>(*f.aspect) > list.size())
            return fail(strprintf("--aspect %d: the %s aspect list has entries 1 to %d", *f.aspect,
                                  s.family == kFamilyMpeg2 ? "MPEG-2" : "MPEG-1",
                                  static_cast<int>(list.size())));
        // The number counts from 1: "--aspect 3" stores index 2.
        s.aspect_index = *f.aspect - 1;
    }
    return {};
}

FlagOutcome apply_dc_bits_flag(OptionState& s, const OptionFlags& f, OptionView&) {
    FlagOutcome out;
    if (!f.dc_bits) return out;
    if (*f.dc_bits < 8 || *f.dc_bits > 11)
        return fail(strprintf("--dc-bits %d: one of 8, 9, 10, 11", *f.dc_bits));
    // 8 to 11 bits map to indexes 0 to 3.
    const int32_t index = *f.dc_bits - 8;
    if (index != s.dc_index) {
        if (!s.enabled.dc_list)
            return fail(strprintf("--dc-bits %d: the MPEG-1 presets use 8 bits", *f.dc_bits));
        s.dc_index = index;
        // The rules may pull the precision back. The note then reports the bits actually kept,
        // dc_index + 8.
        dc_precision_changed(s);
        if (s.dc_index != index)
            out.notes.push_back(
                strprintf("--dc-bits %d: 11 bits is for High Profile only; "
                          "%s uses %d bits",
                          *f.dc_bits, current_preset_label(s).c_str(), s.dc_index + 8));
    }
    return out;
}

FlagOutcome apply_video_only_flag(OptionState& s, const OptionFlags& f, OptionView&) {
    FlagOutcome out;
    if (f.video_only && (*f.video_only != 0) != (s.video_only != 0)) {
        // The wanted value is stored before toggle_video_only runs. If the rules leave a different
        // value, the result is a note rather than an error.
        s.video_only = *f.video_only ? 1 : 0;
        toggle_video_only(s);
        if ((s.video_only != 0) != *f.video_only)
            out.notes.push_back(
                *f.video_only ? "--video-only: Video CD always carries audio; the job keeps it"
                              : "--no-video-only: the source has no usable audio; the job stays "
                                "video-only");
    }
    return out;
}

FlagOutcome apply_audio_kbps_flag(OptionState& s, const OptionFlags& f, OptionView&) {
    if (!f.audio_kbps) return {};
    int32_t index = -1;
    // An exact match in the kbit/s table is needed; index -1 means no entry matched.
    for (std::size_t i = 0; i < kAudioBitRatesKbps.size(); ++i)
        if (kAudioBitRatesKbps[i] == *f.audio_kbps) index = static_cast<int32_t>(i);
    if (index < 0)
        return fail(strprintf("--audio-kbps %d: one of %s", *f.audio_kbps,
                              allowed_values(audio_bit_rate_list()).c_str()));
    if (index != s.audio_index) {
        if (!s.enabled.audio_list)
            return fail(strprintf(
                "--audio-kbps %d: %s", *f.audio_kbps,
                s.video_only ? "the job is video-only" : "Video CD audio is always 224 kbit/s"));
        s.audio_index = index;
    }
    return {};
}

FlagOutcome apply_fps_flag(OptionState& s, const OptionFlags& f, OptionView& view) {
    FlagOutcome out;
    if (!f.fps) return out;
    const auto index = frame_rate_index_for(*f.fps);
    if (!index)
        return fail(strprintf("--fps %s: one of %s", f.fps->c_str(),
                              allowed_values(frame_rate_short_names()).c_str()));
    // Kept so that a slot change made by the frame-rate rules can name the preset it left.
    const int32_t slot_before = s.slot;
    s.frame_rate_index = *index;
    frame_rate_changed(s, view);
    // Two separate notes are possible: one for the frame rate the rules kept, and one for a preset
    // change.
    if (s.frame_rate_index != *index)
        out.notes.push_back(strprintf(
            "--fps %s: preset %s does not allow it; the frame "
            "rate is %s",
            f.fps->c_str(), current_preset_label(s).c_str(), fps_text(s.frame_rate_index).c_str()));
    if (s.slot != slot_before)
        out.notes.push_back(strprintf(
            "the %dx%d source does not fit %s; the rules chose %s", s.source_width, s.source_height,
            preset_label(s.family, slot_before).c_str(), current_preset_label(s).c_str()));
    return out;
}

}  // namespace

FlagOutcome apply_option_flags(OptionState& s, const OptionFlags& f, OptionView& view) {
    FlagOutcome out;
    // The preset runs first because it resets the other options the later flags adjust. Its notes
    // are kept as long as it succeeds.
    if (f.preset) {
        const FlagOutcome preset = apply_preset_flag(s, *f.preset, view);
        out.notes = preset.notes;
        if (!preset.ok) {
            out.ok = false;
            out.error = preset.error;
            return out;
        }
    }
    // In dialog order; a step that fails ends the run with its error alone.
    using FlagStep = FlagOutcome (*)(OptionState&, const OptionFlags&, OptionView&);
    // The order matters. The kbps step reads s.vbr and the kbps box that the VBR step may change,
    // the audio step reads the video-only switch set before it, and the frame-rate step runs last
    // because it can change the preset slot.
    static constexpr FlagStep kSteps[] = {
        apply_vbr_flag,     apply_kbps_flag,       apply_chroma_flag,     apply_aspect_flags,
        apply_dc_bits_flag, apply_video_only_flag, apply_audio_kbps_flag, apply_fps_flag};
    for (const FlagStep step : kSteps) {
        FlagOutcome result = step(s, f, view);
        // The failing step's outcome is returned as it is, without the notes gathered by earlier
        // steps.
        if (!result.ok) return result;
        out.notes.insert(out.notes.end(), result.notes.begin(), result.notes.end());
    }
    return out;
}

bool confirm_with_notes(OptionState& s, OptionView& view, std::vector<std::string>& notes) {
    const int32_t before = s.kbps;
    // confirm may lower the bit rate to the preset's limit. The note states the value asked for
    // and the value stored.
    if (!confirm(s, view)) return false;
    if (s.kbps != before)
        notes.push_back(
            strprintf("video bit rate %d kbit/s is above the limit of %s; stored as "
                      "%d kbit/s",
                      before, current_preset_label(s).c_str(), s.kbps));
    return true;
}

std::string describe_options(const EncodingJob& j, bool two_pass) {
    std::string text = preset_label(j.profile_family, j.profile_slot);
    // Shows the two-pass average under the same conditions in which apply_kbps_flag stores an
    // average: two-pass, VBR and MPEG-2.
    if (two_pass && j.vbr_enabled && j.profile_family == kFamilyMpeg2)
        text += strprintf(", two-pass VBR average %d kbit/s", j.video_bit_rate_kbps);
    else
        text += ", " + rate_text(j.vbr_enabled, j.video_bit_rate_kbps);
    text += ", " + fps_text(j.frame_rate_index);
    text += ", aspect " + aspect_text(j.profile_family, j.aspect_index);
    if (j.profile_family == kFamilyMpeg2)
        text += strprintf(", %s, DC %d bits", j.chroma_format_index ? "4:2:2" : "4:2:0",
                          j.intra_dc_precision_index + 8);
    // A video-only job names no audio rate, whatever index it holds.
    text += j.video_only ? ", video only" : ", audio " + audio_text(j.audio_bit_rate_index);
    return text;
}

std::vector<std::string> describe_changes(const EncodingJob& a, const EncodingJob& b) {
    std::vector<std::string> out;
    // A field yields a line only when its rendered texts differ, so identical jobs give an empty
    // list.
    const auto change = [&](const char* field, const std::string& from, const std::string& to) {
        if (from != to) out.push_back(strprintf("%s: %s -> %s", field, from.c_str(), to.c_str()));
    };
    change("Target", a.target_path, b.target_path);
    change("Preset", preset_label(a.profile_family, a.profile_slot),
           preset_label(b.profile_family, b.profile_slot));
    change("Video bit rate", rate_text(a.vbr_enabled, a.video_bit_rate_kbps),
           rate_text(b.vbr_enabled, b.video_bit_rate_kbps));
    change("Frame rate", fps_text(a.frame_rate_index), fps_text(b.frame_rate_index));
    change("Aspect", aspect_text(a.profile_family, a.aspect_index),
           aspect_text(b.profile_family, b.aspect_index));
    change("Chroma", a.chroma_format_index ? "4:2:2" : "4:2:0",
           b.chroma_format_index ? "4:2:2" : "4:2:0");
    change("Intra DC precision", strprintf("%d bits", a.intra_dc_precision_index + 8),
           strprintf("%d bits", b.intra_dc_precision_index + 8));
    // A video-only job's audio is shown as "none (video only)", so switching audio off reads as a
    // change from the rate to none.
    change("Audio", a.video_only ? "none (video only)" : audio_text(a.audio_bit_rate_index),
           b.video_only ? "none (video only)" : audio_text(b.audio_bit_rate_index));
    return out;
}

}  // namespace zentrova
