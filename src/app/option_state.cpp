/*
 * Turns a probed source or a stored job into dialog state and keeps that state consistent as the
 * user clicks. options_for_add or options_for_edit builds an OptionState, and open_options lays it
 * out. Handlers such as apply_preset, toggle_family, toggle_vbr, toggle_video_only and
 * frame_rate_changed then change family, slot, rates and list indices together with the `enabled`
 * flags. Size problems reach the user through OptionView::warn. confirm checks the target path,
 * output folder and frame plan, then caps the bit rate. make_job or store_options copies the
 * result into an EncodingJob.
 */
#include "app/option_state.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>

#include "app/folder_checks.h"
#include "app/preset_table.h"
#include "app/system_setup.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

// Indices into the frame-rate list; kFrameRate25 and kFrameRate50 together mark the PAL rates in
// every PAL test below.
constexpr int32_t kFrameRate25 = 2;
constexpr int32_t kFrameRate2997 = 3;
constexpr int32_t kFrameRate30 = 4;
constexpr int32_t kFrameRate50 = 5;
constexpr int32_t kAudioVideoCd = 11;  // 224 kbit/s
// The fixed rate a DVD preset gets when VBR is switched off, with the rate box left disabled.
constexpr int32_t kDvdCbrKbps = 9000;
// Slot that is_dvd treats as DVD in the MPEG-2 family; toggle_vbr tests the same slot with the
// literal 6.
constexpr int32_t kDvdSlot = 6;

bool is_mpeg2(const OptionState& s) {
    return s.family == kFamilyMpeg2;
}

const Preset& current_preset(const OptionState& s) {
    return preset(s.family, s.slot);
}

// The MPEG-1 presets that follow the source: its mapped rate, 23.976 when non-standard;
// the NTSC button takes 30 fps unless the source rate is non-standard.
int32_t source_rate_for_slot(const OptionState& s, int32_t slot) {
    // Index 0 is the first frame-rate entry. With a standard source, slot 5 gets kFrameRate30 and
    // every other slot gets the mapped source index.
    if (s.source_rate_nonstandard) return 0;
    return slot == 5 ? kFrameRate30 : s.source_frame_rate_index;
}

int32_t audio_default(const OptionState& s) {
    if (s.video_only) return 0;
    return preset_audio_default(s.family, s.slot, s.is_stereo != 0);
}

// VBR takes the preset's ceiling with the max label. MPEG-1 CBR takes the preset's CBR default, or
// the probe's suggestion when that default is negative. MPEG-2 with VBR off is switched back to
// VBR, so this function never leaves an MPEG-2 state on CBR.
void bit_rate_default(OptionState& s) {
    const Preset& p = current_preset(s);
    if (s.vbr) {
        s.rate_label = kRateLabelMax;
        s.kbps = p.max_vbr_kbps;
    } else if (!is_mpeg2(s)) {
        s.kbps = p.cbr_default_kbps < 0 ? s.suggested_kbps : p.cbr_default_kbps;
    } else {
        s.vbr = 1;
        s.rate_label = kRateLabelMax;
        s.kbps = p.max_vbr_kbps;
    }
}

// Only the High Profile presets offer 4:2:2. A disabled list shows 4:2:0 so a job never
// keeps a 4:2:2 choice under a profile whose set-up refuses it.
void chroma_enabling(OptionState& s) {
    s.enabled.chroma_list = is_mpeg2(s) && s.slot <= 3;
    if (!s.enabled.chroma_list) s.chroma_index = 0;
}

// Looks up the limits for this MPEG-2 slot's system type and level; the picture fits only when
// neither width nor height exceeds them.
bool slot_fits(int32_t slot, int32_t w, int32_t h) {
    const SystemType type = system_type_for(kFamilyMpeg2, slot);
    const FrameLimits l = frame_limits(type, level_for(type, slot));
    return w <= l.max_width && h <= l.max_height;
}

// The size rules below pick a slot whose level may still be too small (a 1920x1080 source
// gets High 1440, an 800x480 one Main Level); the smallest level that holds the picture
// then takes over, so a source that any level can code always gets one.
int32_t fitting_slot(int32_t chosen, std::initializer_list<int32_t> smallest_first, int32_t w,
                     int32_t h) {
    // The slot the size rules chose wins if it already holds the picture. Otherwise the first
    // fitting slot in smallest_first wins, and if none fits, the chosen slot comes back unchanged.
    if (slot_fits(chosen, w, h)) return chosen;
    for (const int32_t slot : smallest_first)
        if (slot_fits(slot, w, h)) return slot;
    return chosen;
}

// Main Profile slot by source size (also the family button's choice).
int32_t main_profile_slot(int32_t w, int32_t h) {
    // Both dimensions must exceed a bound to reach a larger slot, while either small one selects
    // 7. For example, 1920x1080 misses slot 4 because 1080 <= 1152, so it starts at 5; 320x240
    // starts at 7 because h <= 240.
    int32_t slot = 6;
    if (w > 1440 && h > 1152)
        slot = 4;
    else if (w > 720 && h > 480)
        slot = 5;
    else if (w <= 352 || h <= 240)
        slot = 7;
    return fitting_slot(slot, {7, 6, 5, 4}, w, h);
}

int32_t high_profile_slot(int32_t w, int32_t h) {
    // Same bounds as main_profile_slot over slots 3, 2 and 1. There is no small-picture slot, so a
    // source that is not both wider than 720 and taller than 480 starts at 3.
    int32_t slot = 3;
    if (w > 1440 && h > 1152)
        slot = 1;
    else if (w > 720 && h > 480)
        slot = 2;
    return fitting_slot(slot, {3, 2, 1}, w, h);
}

std::string video_cd_size_warning(int32_t frame_rate_index, int32_t w, int32_t h) {
    // For index 1 the message names both Video CD sizes and is returned without comparing the
    // source to them.
    if (frame_rate_index == 1)
        return strprintf(
                   "The size of the screen is neither %d X %d nor %d X %d.  It may not be played "
                   "on some decoders.",
                   352, 240, 352, 288) +
               strprintf(
                   "\n                               The screen size of current source "
                   "file : %d X %d",
                   w, h);
    // Other rates are judged against one size: 352x288 at 25 or 50 fps, else 352x240. An exact
    // match returns an empty string, which callers treat as no warning.
    const bool pal = frame_rate_index == kFrameRate25 || frame_rate_index == kFrameRate50;
    const int32_t want_h = pal ? 288 : 240;
    if (w == 352 && h == want_h) return {};
    return strprintf(
               "The size of the screen is not %d X %d. It may not be played on some "
               "decoders.",
               352, want_h) +
           strprintf("\n                   The screen size of current source file : %d X %d", w, h);
}

// Any value outside [0, count) becomes 0; for a 4-entry list, both -1 and 5 give 0, and a count of
// 0 maps everything to 0.
int32_t clamp_index(int32_t value, std::size_t count) {
    return value >= 0 && static_cast<std::size_t>(value) < count ? value : 0;
}

// Shared by options_for_add and options_for_edit, so both start from the same source facts.
// source_shape keeps the display aspect, which aspect_default and confirm's frame plan read later.
void fill_probe_fields(OptionState& s, const ProbedSource& probe) {
    s.suggested_kbps = probe.suggested_video_kbps;
    s.has_usable_audio = probe.has_usable_audio;
    s.is_stereo = probe.is_stereo;
    s.source_width = static_cast<int32_t>(probe.width);
    s.source_height = static_cast<int32_t>(probe.height);
    // The nonstandard flag set from this result later makes source_rate_for_slot pick index 0.
    const SourceRateIndex rate = map_source_frame_rate(probe.frame_rate);
    s.source_frame_rate_index = rate.index;
    s.source_rate_nonstandard = rate.nonstandard ? 1 : 0;
    s.source_frame_rate = probe.frame_rate;
    s.source_shape = {static_cast<int32_t>(probe.width), static_cast<int32_t>(probe.height),
                      probe.display_aspect_x, probe.display_aspect_y};
}

// 25 and 50 fps sources are PAL material: DVD and Video CD keep them at 25 fps.
bool pal_rate_source(const OptionState& s) {
    const float f = s.source_frame_rate;
    // Half-open windows: 24.5 and 25.0 qualify, 25.5 does not. A 23.976 or 29.97 source falls
    // outside both and gets 29.97 from disc_frame_rate.
    return (f >= 24.5f && f < 25.5f) || (f >= 49.0f && f < 51.0f);
}

bool is_dvd(const OptionState& s) {
    return is_mpeg2(s) && s.slot == kDvdSlot;
}

// The rate a DVD or Video CD codes for this source: 25 fps for PAL material, else 29.97.
int32_t disc_frame_rate(const OptionState& s) {
    return pal_rate_source(s) ? kFrameRate25 : kFrameRate2997;
}

// The aspect entry that shows the source as it is meant to be seen (replaces the presets'
// fixed defaults, which showed every widescreen source squeezed into 4:3).
int32_t aspect_default(const OptionState& s) {
    // PAL is read from the chosen output rate, not the source, so an NTSC source set to 25 fps
    // counts as PAL here. Family, slot and frame_rate_index must already be set when this runs.
    return default_aspect_index(
        system_type_for(s.family, s.slot),
        s.frame_rate_index == kFrameRate25 || s.frame_rate_index == kFrameRate50, s.source_shape);
}

// DVD-Video allows only 25 and 29.97 fps (30 fps is refused by authoring tools); any other
// rate becomes the one that suits the source.
void keep_dvd_frame_rate(OptionState& s) {
    // For example, a DVD set to 30 fps becomes 25 for a 25 fps source and 29.97 otherwise.
    if (!is_dvd(s)) return;
    if (s.frame_rate_index != kFrameRate25 && s.frame_rate_index != kFrameRate2997)
        s.frame_rate_index = disc_frame_rate(s);
}

// DVD-Video codes 720, 704 or 352 pixels across and the full or half line count of its
// television system; any other size is refused by authoring tools.
std::string dvd_size_warning(int32_t frame_rate_index, int32_t w, int32_t h) {
    const bool pal = frame_rate_index == kFrameRate25 || frame_rate_index == kFrameRate50;
    const int32_t full = pal ? 576 : 480;
    // Clearing bit 0 rounds down to even, so 721x577 is checked as 720x576.
    const int32_t cw = w & ~1, ch = h & ~1;  // an odd source loses its last column or row
    const bool dvd_size =
        ((cw == 720 || cw == 704 || cw == 352) && ch == full) || (cw == 352 && ch == full / 2);
    if (dvd_size) return {};
    return strprintf(
               "The size of the screen is not a DVD size (720 X %d, 704 X %d, 352 X %d or 352 X "
               "%d at %s fps). DVD authoring tools and players may refuse it; scale it into the "
               "frame with --scale fit (Scaling in Preferences).",
               full, full, full, full / 2, pal ? "25" : "29.97") +
           strprintf("\n                   The screen size of current source file : %d X %d", w, h);
}

void check_dvd_size(const OptionState& s, OptionView& view) {
    // Any scale mode other than Off skips the warning, since the message itself points to scaling
    // as the remedy.
    if (!is_dvd(s) || s.scale_mode != ScaleMode::Off) return;
    const std::string warning =
        dvd_size_warning(s.frame_rate_index, s.source_width, s.source_height);
    if (!warning.empty()) view.warn(warning);
}

}  // namespace

// A new source starts on MPEG-1 slot 1 CBR at the suggested rate and the source's mapped frame
// rate, with audio index 7. It is video only when the probe found no usable audio. The aspect is
// set last because aspect_default reads family, slot and frame rate.
OptionState options_for_add(const std::string& source_path, const ProbedSource& probe) {
    OptionState s;
    fill_probe_fields(s, probe);
    s.source_path = source_path;
    s.family = kFamilyMpeg1;
    s.slot = 1;
    s.vbr = 0;
    s.kbps = s.suggested_kbps;
    s.audio_index = 7;
    s.frame_rate_index = s.source_frame_rate_index;
    s.video_only = probe.has_usable_audio ? 0 : 1;
    s.aspect_index = aspect_default(s);
    return s;
}

// Rebuilds state from a stored job without applying any preset rule; open_options then lays the
// controls out.
OptionState options_for_edit(const EncodingJob& job, const ProbedSource& probe) {
    OptionState s;
    fill_probe_fields(s, probe);
    s.source_path = job.source_path;
    s.target_path = job.target_path;
    // A stored record may hold anything; values outside the lists fall back to entry 0.
    s.family = job.profile_family == kFamilyMpeg2 ? kFamilyMpeg2 : kFamilyMpeg1;
    // For example, slot 0 or kSlotCount + 1 becomes 1; an unknown family becomes MPEG-1.
    s.slot = job.profile_slot >= 1 && job.profile_slot <= kSlotCount ? job.profile_slot : 1;
    s.vbr = job.vbr_enabled ? 1 : 0;
    // The stored rate is kept as is; confirm later cuts it to the preset's maximum.
    s.kbps = job.video_bit_rate_kbps;
    s.chroma_index = clamp_index(job.chroma_format_index, chroma_list().size());
    // The aspect list depends on the family, so the family is set before this clamp.
    s.aspect_index = clamp_index(job.aspect_index, aspect_list(s.family).size());
    s.dc_index = clamp_index(job.intra_dc_precision_index, dc_precision_list().size());
    s.video_only = job.video_only ? 1 : 0;
    s.audio_index = clamp_index(job.audio_bit_rate_index, audio_bit_rate_list().size());
    s.frame_rate_index = clamp_index(job.frame_rate_index, frame_rate_list().size());
    s.audio_track = job.audio_track;
    return s;
}

// Fills a default target, records the opened frame rate, lays out the family, then sets the rate
// controls for VBR, MPEG-1 CBR or MPEG-2 CBR.
void open_options(OptionState& s) {
    if (s.target_path.empty()) {
        // The source's folder and name with the extension ".mpg".
        const std::size_t slash = s.source_path.rfind('/');
        const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
        std::size_t dot = s.source_path.rfind('.');
        if (dot == std::string::npos || dot < name_at) dot = s.source_path.size();
        s.target_path = s.source_path.substr(0, dot) + ".mpg";
    }
    // A later layout on the MPEG-1 path, after first_layout is cleared, restores frame_rate_index
    // from this field.
    s.opened_frame_rate_index = s.frame_rate_index;
    // apply_family_layout resets chroma, aspect and DC to layout defaults; the saved choices are
    // written back so a reopened job keeps them.
    const int32_t chroma = s.chroma_index, aspect = s.aspect_index, dc = s.dc_index,
                  audio = s.audio_index;
    apply_family_layout(s);
    s.chroma_index = chroma;
    s.aspect_index = aspect;
    s.dc_index = dc;
    s.audio_index = audio;
    // The enabling rules then trim the restored choices. A 4:2:2 index under a slot that is not
    // High Profile drops to 0, and toggle_video_only sets the audio index from video_only and the
    // preset default.
    chroma_enabling(s);
    toggle_video_only(s);
    if (s.vbr) {
        s.rate_label = kRateLabelMax;
        s.enabled.kbps_box = false;
        s.kbps = current_preset(s).max_vbr_kbps;
    } else if (!is_mpeg2(s)) {
        const Preset& p = current_preset(s);
        s.kbps = p.cbr_default_kbps < 0 ? s.suggested_kbps : p.cbr_default_kbps;
        // Under CBR, only MPEG-1 slot 1 offers the VBR box, the same rule apply_preset uses.
        s.enabled.vbr_box = s.slot == 1;
    } else {
        // MPEG-2 CBR keeps the stored rate and the kbps box state apply_family_layout chose.
        s.rate_label = kRateLabelCbr;
    }
}

// toggle_family clears first_layout before calling, so family switches take the later-layout path;
// both paths clear it here. On MPEG-1, a later layout restores the opened frame rate with CBR at
// the suggested rate. On MPEG-2, only a first CBR layout leaves the rate box editable; otherwise
// the VBR ceiling is used.
void apply_family_layout(OptionState& s) {
    s.enabled.vbr_box = true;
    s.enabled.kbps_box = false;
    s.enabled.frame_rate_list = true;
    if (!is_mpeg2(s)) {
        if (!s.first_layout) {
            s.frame_rate_index = s.opened_frame_rate_index;
            s.kbps = s.suggested_kbps;
            s.rate_label = kRateLabelCbr;
        } else if (s.vbr) {
            s.rate_label = kRateLabelMax;
            s.kbps = current_preset(s).max_vbr_kbps;
        } else {
            s.rate_label = kRateLabelCbr;
            s.kbps = s.suggested_kbps;
        }
        s.first_layout = 0;
        s.chroma_index = 0;
        s.aspect_index = 0;
        s.dc_index = 0;
        s.enabled.chroma_list = false;
        s.enabled.dc_list = false;
        return;
    }
    if (s.first_layout && !s.vbr) {
        s.rate_label = kRateLabelCbr;
        s.enabled.kbps_box = true;
    } else {
        s.rate_label = kRateLabelMax;
        s.kbps = current_preset(s).max_vbr_kbps;
    }
    s.first_layout = 0;
    s.chroma_index = 0;
    // The MPEG-2 starting aspect entry; apply_preset, toggle_family and open_options then replace
    // it.
    s.aspect_index = 2;
    s.dc_index = 0;
    s.enabled.chroma_list = s.slot <= 3;
    s.enabled.dc_list = true;
    // MPEG-2 starts at 30 fps, except DVD, which takes 25 or 29.97 depending on the source.
    s.frame_rate_index = is_dvd(s) ? disc_frame_rate(s) : kFrameRate30;
}

// Order matters. The audio default needs the new slot, and the chroma, video-only and DC rules
// trim choices the slot forbids. The frame rate is set before check_screen_size, which may move an
// MPEG-2 slot. The DVD rate rule and aspect run after that possible move.
void apply_preset(OptionState& s, int32_t slot, OptionView& view) {
    if (slot < 1 || slot > kSlotCount) return;
    // The Video CD refusal happens before s.slot changes, so the previous preset and all its
    // values stay.
    if (!is_mpeg2(s) && slot == 7 && !(s.has_usable_audio && s.is_stereo)) {
        // Video CD needs stereo audio; the previous preset stays.
        if (!s.has_usable_audio && !s.is_stereo)
            view.warn("Audio channel in stereo format must be included in the file.");
        else if (s.has_usable_audio && !s.is_stereo)
            view.warn(
                "It is available only when the audio format of the source file is in "
                "stereo.");
        return;
    }
    s.slot = slot;
    s.audio_index = audio_default(s);
    bit_rate_default(s);
    chroma_enabling(s);
    toggle_video_only(s);
    dc_precision_changed(s);

    if (is_mpeg2(s)) {
        // MPEG-2 slot 7 takes 30 fps and DVD the source-suited disc rate; other slots keep the
        // current rate.
        if (slot == 7) s.frame_rate_index = kFrameRate30;
        if (slot == kDvdSlot) s.frame_rate_index = disc_frame_rate(s);
        check_screen_size(s, view);
        keep_dvd_frame_rate(s);
        check_dvd_size(s, view);
        s.aspect_index = aspect_default(s);
        // bit_rate_default always leaves MPEG-2 on VBR, so the rate box is locked here.
        if (s.vbr) s.enabled.kbps_box = false;
        return;
    }
    if (slot == 7) s.video_only = 0;
    // Slots 1 to 5 follow the source rate, with slot 5 at 30 for standard sources. Slot 6 is fixed
    // at 25, and slot 7 takes 25 or 29.97 depending on the source.
    if (slot <= 5)
        s.frame_rate_index = source_rate_for_slot(s, slot);
    else
        s.frame_rate_index = slot == 6 ? kFrameRate25 : disc_frame_rate(s);
    // MPEG-1 presets start on CBR. bit_rate_default runs again so kbps becomes the CBR default
    // rather than the VBR ceiling the first call may have set.
    s.vbr = 0;
    bit_rate_default(s);
    s.rate_label = kRateLabelCbr;
    s.enabled.kbps_box = false;
    s.enabled.vbr_box = slot == 1;
    s.aspect_index = aspect_default(s);
    // On MPEG-1, check_screen_size only warns for slot 7.
    if (slot != 6) check_screen_size(s, view);
}

// Flips the family and starts at slot 1; for MPEG-2 it uses the Main Profile slot sized to the
// source. The frame rate is reset after the layout: 30 fps for MPEG-2, or the source rate for
// MPEG-1. A DVD slot is then corrected by keep_dvd_frame_rate after any slot move by
// check_screen_size.
void toggle_family(OptionState& s, OptionView& view) {
    s.first_layout = 0;
    s.family = is_mpeg2(s) ? kFamilyMpeg1 : kFamilyMpeg2;
    s.slot = 1;
    if (!is_mpeg2(s)) {
        s.video_only = s.has_usable_audio ? 0 : 1;
        s.enabled.audio_list = s.has_usable_audio != 0;
        s.vbr = 0;
        s.rate_label = kRateLabelCbr;
        s.kbps = s.suggested_kbps;
    } else {
        s.slot = main_profile_slot(s.source_width, s.source_height);
        s.vbr = 1;
        s.rate_label = kRateLabelMax;
        s.kbps = current_preset(s).max_vbr_kbps;
    }
    apply_family_layout(s);
    s.audio_index = audio_default(s);
    bit_rate_default(s);
    s.frame_rate_index = is_mpeg2(s) ? kFrameRate30 : source_rate_for_slot(s, 1);
    check_screen_size(s, view);
    keep_dvd_frame_rate(s);
    check_dvd_size(s, view);
    s.aspect_index = aspect_default(s);
}

// VBR shows the preset's ceiling with the box locked. CBR on DVD is fixed at 9000 kbit/s;
// elsewhere it starts at the suggested rate and is editable only on MPEG-2.
void toggle_vbr(OptionState& s) {
    s.vbr = s.vbr ? 0 : 1;
    if (s.vbr) {
        s.rate_label = kRateLabelMax;
        s.enabled.kbps_box = false;
        s.kbps = current_preset(s).max_vbr_kbps;
        return;
    }
    s.rate_label = kRateLabelCbr;
    if (is_mpeg2(s) && s.slot == 6) {
        s.enabled.kbps_box = false;
        s.kbps = kDvdCbrKbps;
    } else {
        s.enabled.kbps_box = is_mpeg2(s);
        s.kbps = s.suggested_kbps;
    }
}

// Applies the current video_only value; it does not flip it.
void toggle_video_only(OptionState& s) {
    if (s.video_only) {
        s.enabled.audio_list = false;
        s.audio_index = 0;
    } else {
        s.enabled.audio_list = s.has_usable_audio != 0;
        if (!s.has_usable_audio) s.video_only = 1;  // nothing to encode: the box comes back
        s.audio_index = audio_default(s);
    }
    // The Video CD rule runs last so it overrides whatever the branch above set.
    if (!is_mpeg2(s) && s.slot == 7) {
        // Video CD always carries 224 kbit/s audio.
        s.video_only = 0;
        s.enabled.audio_list = false;
        s.audio_index = kAudioVideoCd;
    }
}

// Only DVD narrows the list, to 25 and 29.97; every index is offered elsewhere.
bool frame_rate_offered(const OptionState& s, int32_t index) {
    return !is_dvd(s) || index == kFrameRate25 || index == kFrameRate2997;
}

// MPEG-2 slots 3 and up move any index above kFrameRate50 to 30; on DVD, keep_dvd_frame_rate then
// turns that into 25 or 29.97. MPEG-1 slot 5 moves index 1, 25 and 50 to 30. Slot 6 keeps only 25
// or 50, and anything else becomes 25.
void frame_rate_changed(OptionState& s, OptionView& view) {
    int32_t& f = s.frame_rate_index;
    if (is_mpeg2(s)) {
        if (s.slot >= 3 && f > kFrameRate50) f = kFrameRate30;
    } else if (s.slot == 5) {
        if (f == 1 || f == kFrameRate25 || f == kFrameRate50) f = kFrameRate30;
    } else if (s.slot == 6) {
        if (f != kFrameRate25 && f != kFrameRate50) f = kFrameRate25;
    }
    check_screen_size(s, view);
    keep_dvd_frame_rate(s);
    check_dvd_size(s, view);
}

void dc_precision_changed(OptionState& s) {
    // 11-bit DC precision is a High Profile feature.
    if (is_mpeg2(s) && s.slot >= 4 && s.dc_index == 3) s.dc_index = 0;
}

// On MPEG-2, a source (rounded to even) that exceeds the slot's bounds gets the size-chosen slot
// of the same profile. For example, 1280x720 on slot 6 is wider than 720, and main_profile_slot
// gives 5.
void check_screen_size(OptionState& s, OptionView& view) {
    // The coded picture is the source less an odd last column or row.
    const int32_t w = s.source_width & ~1, h = s.source_height & ~1;
    // With scaling on, every preset's frame holds the source: the chosen slot stays.
    if (is_mpeg2(s) && s.scale_mode != ScaleMode::Off) return;
    if (is_mpeg2(s)) {
        switch (s.slot) {
            case 1:
                if (w > 1920 || h > 1152) s.slot = high_profile_slot(w, h);
                break;
            case 2:
                if (w > 1440 || h > 1152) s.slot = high_profile_slot(w, h);
                break;
            case 3:
                if (w > 720 || h > 480) s.slot = high_profile_slot(w, h);
                break;
            case 4:
                if (w > 1920 || h > 1152) s.slot = main_profile_slot(w, h);
                break;
            case 5:
                if (w > 1440 || h > 1152) s.slot = main_profile_slot(w, h);
                break;
            case 6:
                if (w > 720 || h > 480) s.slot = main_profile_slot(w, h);
                break;
            case 7:
                if (w > 352 || h > 240) s.slot = main_profile_slot(w, h);
                break;
            default:
                break;
        }
        return;
    }
    // A scaled Video CD is 352 pixels across with the lines of its rate: nothing to warn.
    if (s.slot != 7 || s.scale_mode != ScaleMode::Off) return;
    const std::string warning =
        video_cd_size_warning(s.frame_rate_index, s.source_width, s.source_height);
    if (!warning.empty()) view.warn(warning);
}

// Checks run in order: path length, output folder, frame plan, then the rate cap. The first
// failing check warns and returns false with kbps unchanged; only the cap changes state.
bool confirm(OptionState& s, OptionView& view) {
    const std::string& target = s.target_path;
    if (target.size() > EncodingJob::kMaxPathLength) {
        view.warn(
            strprintf("The output path is longer than %d characters:\n\n%s\n\nPlease "
                      "choose a shorter one.",
                      static_cast<int>(EncodingJob::kMaxPathLength), target.c_str()));
        return false;
    }
    const std::size_t slash = target.rfind('/');
    // "/v/out.mpg" checks folder "/v", "out.mpg" checks "", and "/out.mpg" gives "/" and skips the
    // check.
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    if (folder != "/") {
        // A file directly in the root needs no folder check.
        const std::string without_slash = folder.empty() ? folder : folder.substr(0, slash);
        if (check_output_folder(without_slash, view) != kFolderValid) return false;
    }
    // A picture the preset cannot code is refused here, before any work starts.
    const SystemType type = system_type_for(s.family, s.slot);
    const int32_t level = level_for(type, s.slot);
    const FramePlan plan = plan_frame(
        type, level, s.frame_rate_index == kFrameRate25 || s.frame_rate_index == kFrameRate50,
        s.source_shape, s.aspect_index, s.scale_mode);
    if (const std::string problem =
            frame_size_problem(plan, s.source_shape, output_kind_name(type, level));
        !problem.empty()) {
        view.warn(problem);
        return false;
    }
    // Comparing as unsigned means a negative kbps also exceeds the limit and is set to it; under
    // VBR the cut is not logged.
    const auto limit = static_cast<uint32_t>(current_preset(s).max_kbps);
    if (static_cast<uint32_t>(s.kbps) > limit) {
        if (!s.vbr) view.log_line("   Video bit rate greater than maximum, setting to maximum.");
        s.kbps = static_cast<int32_t>(limit);
    }
    return true;
}

// Trims whitespace and accepts only 1 to 8 digits, so there is no sign, at most kMaxKbpsEntry. "
// 1500 " gives 1500; "", "-5", "1.5" and "123456789" fail. kbps is left untouched on failure.
bool parse_kbps_text(const std::string& text, int32_t& kbps, std::string& error) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t end = text.size();
    while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    int64_t value = 0;
    bool ok = end > i && end - i <= 8;
    for (std::size_t k = i; ok && k < end; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(text[k])))
            ok = false;
        else
            value = value * 10 + (text[k] - '0');
    }
    if (!ok || value > kMaxKbpsEntry) {
        error = strprintf("Please enter an integer between %d and %d.", 0, kMaxKbpsEntry);
        return false;
    }
    kbps = static_cast<int32_t>(value);
    return true;
}

// Options come from the state, and rate, duration and bits per pixel from the probe; a new job
// starts waiting.
EncodingJob make_job(const OptionState& s, const ProbedSource& probe) {
    EncodingJob job;
    job.source_path = s.source_path;
    store_options(s, job);
    job.source_frame_rate = probe.frame_rate;
    job.duration_seconds = duration_seconds(probe.length_frames, probe.frame_rate);
    job.source_bits_per_pixel = probe.bits_per_pixel;
    job.status = kStatusWaiting;
    return job;
}

// Copies every dialog value except the source path, leaving the job's probe-derived fields and
// status as they were.
void store_options(const OptionState& s, EncodingJob& job) {
    job.target_path = s.target_path;
    job.profile_slot = s.slot;
    job.profile_family = s.family;
    job.vbr_enabled = s.vbr;
    job.video_bit_rate_kbps = s.kbps;
    job.chroma_format_index = s.chroma_index;
    job.aspect_index = s.aspect_index;
    job.intra_dc_precision_index = s.dc_index;
    job.video_only = s.video_only;
    job.audio_bit_rate_index = s.audio_index;
    job.frame_rate_index = s.frame_rate_index;
    job.audio_track = s.audio_track;
}

}  // namespace zentrova
