#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/encoding_job.h"
#include "app/option_state.h"

namespace zentrova {

// Option values given on a command line; each is applied as the matching click in the
// option dialog would be.
struct OptionFlags {
    std::optional<std::string> preset;  // one of preset_names()
    std::optional<bool> vbr;            // --vbr / --no-vbr
    std::optional<int32_t> kbps;
    std::optional<int32_t> audio_kbps;  // a value of the audio bit-rate list
    std::optional<bool> video_only;     // --video-only / --no-video-only
    std::optional<std::string> fps;     // "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"
    std::optional<int32_t> aspect;      // 1-based entry of the family's aspect list
    // Or by value, for the family the preset gives: "1:1", "4:3", "16:9", "2.21:1" (MPEG-2),
    // a pel ratio such as "0.9375" or "1:1" (MPEG-1).
    std::optional<std::string> aspect_value;
    std::optional<int32_t> chroma;   // 420 or 422
    std::optional<int32_t> dc_bits;  // 8 to 11
    // Two-pass encoding is on: with VBR, --kbps is the average (up to the ceiling).
    bool kbps_is_average = false;
};

struct FlagOutcome {
    bool ok = true;
    std::string error;               // why a value could not be applied
    std::vector<std::string> notes;  // values the rules changed, for the user to see
};

// Applies the flags in dialog order: the preset (with the family button first when it
// belongs to the other family), then VBR, bit rate, chroma, aspect, DC precision, video
// only, audio bit rate, frame rate. A value for a control the rules have disabled is an
// error; a value a rule then changes is reported in `notes`.
FlagOutcome apply_option_flags(OptionState& state, const OptionFlags& flags, OptionView& view);

// OK, reporting a bit rate the preset's limit cut. False keeps the job from being made.
bool confirm_with_notes(OptionState& state, OptionView& view, std::vector<std::string>& notes);

// 0-based entry of `family`'s aspect list for a value such as "16:9" or "0.9375"; nullopt
// when the list has none.
std::optional<int32_t> aspect_index_for(int32_t family, const std::string& value);

// Index of a frame rate given as "29.97" and the like; nullopt when the list has none.
std::optional<int32_t> frame_rate_index_for(const std::string& text);

// One line describing a job's options ("dvd, VBR max 9000 kbit/s, ..."). With two passes an
// MPEG-2 VBR job's rate is its average, and the line says so.
std::string describe_options(const EncodingJob& job, bool two_pass = false);
// "Field: old -> new" for every option that differs between two versions of a job.
std::vector<std::string> describe_changes(const EncodingJob& before, const EncodingJob& after);

}  // namespace zentrova
