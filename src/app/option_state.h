#pragma once

#include <cstdint>
#include <string>

#include "app/encoding_job.h"
#include "app/option_view.h"
#include "app/probe_hook.h"
#include "common/output_frame.h"

namespace zentrova {

inline constexpr const char* kRateLabelCbr = "CBR : ";
inline constexpr const char* kRateLabelMax = "MAX : ";
inline constexpr int32_t kMaxKbpsEntry = 1000000;  // the bit-rate box's accepted range

// Which controls of the option dialog take input. The rules keep it up to date, so a
// dialog only mirrors it (and the command line refuses a value for a disabled control).
struct ControlEnabling {
    bool vbr_box = true;  // "Enable VBR"
    bool kbps_box = false;
    bool chroma_list = false;
    bool dc_list = false;
    bool audio_list = true;
    bool frame_rate_list = true;
};

// The values the option dialog edits, from which a job is made.
struct OptionState {
    int32_t family = 0;  // 0 = MPEG-1 family, 1 = MPEG-2 family
    int32_t slot = 1;    // pressed preset button, 1..7
    int32_t vbr = 0;
    int32_t kbps = 0;
    std::string rate_label = kRateLabelCbr;
    int32_t chroma_index = 0;
    int32_t aspect_index = 0;
    int32_t dc_index = 0;
    int32_t audio_index = 0;
    int32_t frame_rate_index = 0;
    int32_t video_only = 0;
    int32_t audio_track = 0;  // the source's audio stream, 0-based (chosen at Add)
    std::string source_path;
    std::string target_path;
    // From the source probe.
    int32_t suggested_kbps = 0;
    int32_t has_usable_audio = 0;
    int32_t is_stereo = 0;
    int32_t source_width = 0;
    int32_t source_height = 0;
    int32_t source_frame_rate_index = 0;
    int32_t source_rate_nonstandard = 0;
    float source_frame_rate = 0.0f;  // frames per second as probed
    SourceShape source_shape;        // size and stated display aspect, for the aspect default
    ScaleMode scale_mode = ScaleMode::Off;  // the preference: OK checks the frame against it
    // The two-pass preference: an MPEG-2 job with VBR takes its bit rate as the average
    // (the box stays open, labelled so); the preset's ceiling stays the maximum.
    bool kbps_is_average = false;
    int32_t first_layout = 1;
    // The frame rate the dialog was opened with; the MPEG-1 layout returns to it.
    int32_t opened_frame_rate_index = 0;
    ControlEnabling enabled;
};

// Dialog inputs of the Add flow: options from the probe, everything else defaulted.
OptionState options_for_add(const std::string& source_path, const ProbedSource& probe);
// Dialog inputs of the Edit flow: the job's options and target, the fresh probe.
OptionState options_for_edit(const EncodingJob& job, const ProbedSource& probe);

// Opening the dialog: the default target, the pressed preset, the family layout, the
// list selections, the video-only rules and the bit-rate box.
void open_options(OptionState& state);

void apply_family_layout(OptionState& state);
// A preset button of the current family.
void apply_preset(OptionState& state, int32_t slot, OptionView& view);
// The family button.
void toggle_family(OptionState& state, OptionView& view);
// The "Enable VBR" box was clicked (it flips `vbr`).
void toggle_vbr(OptionState& state);
// The "Video Only" box has the value in `state.video_only`; apply its rules.
void toggle_video_only(OptionState& state);
// Whether the frame-rate list offers entry `index` for the pressed preset: DVD offers only
// the DVD-Video rates (25 and 29.97 fps); every other preset offers all eight.
bool frame_rate_offered(const OptionState& state, int32_t index);
// A new selection in the frame-rate list (already in `frame_rate_index`).
void frame_rate_changed(OptionState& state, OptionView& view);
// A new selection in the intra DC precision list (already in `dc_index`).
void dc_precision_changed(OptionState& state);
// The screen-size rules: MPEG-2 slots re-chosen to fit the source, Video CD warnings.
void check_screen_size(OptionState& state, OptionView& view);
// OK: folder check of the target, the preset's bit-rate limit. False keeps the dialog open.
bool confirm(OptionState& state, OptionView& view);

// The bit-rate box's text as a whole number 0..1000000; false (and a message for the user
// in `error`) when it is not one.
bool parse_kbps_text(const std::string& text, int32_t& kbps, std::string& error);

// The job an accepted Add makes: the dialog's options, the probe's source values,
// status "Waiting".
EncodingJob make_job(const OptionState& state, const ProbedSource& probe);
// What Edit stores into an existing job: target and options; source values and status stay.
void store_options(const OptionState& state, EncodingJob& job);

}  // namespace zentrova
