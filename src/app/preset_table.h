#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zentrova {

inline constexpr int32_t kFamilyMpeg1 = 0;
inline constexpr int32_t kFamilyMpeg2 = 1;
inline constexpr int32_t kSlotCount = 7;

// How a preset button chooses the frame rate.
enum class PresetFrameRate {
    Source,         // the source's rate mapped to the list (non-standard rates give 23.976)
    NtscOrSource0,  // 30 fps, or 23.976 when the source rate is non-standard
    Fixed,          // the preset's own index
    Unchanged,      // the selection stays as it is
};

// One preset button of the option dialog.
struct Preset {
    std::string_view caption;
    std::string_view tooltip;  // empty: no tooltip
    // CBR default in kbit/s; -1 = the source probe's suggestion. MPEG-2 presets force VBR
    // and use the ceiling instead (slot 6 falls back to 9000 when VBR is switched off).
    int32_t cbr_default_kbps;
    int32_t max_vbr_kbps;  // the ceiling shown with VBR on
    int32_t max_kbps;      // what OK accepts at most
    int32_t aspect_default;
    PresetFrameRate frame_rate_rule;
    int32_t frame_rate_index;  // for Fixed
};

// Preset of a family (0 or 1) and slot (1 to 7); nullptr for any other combination.
const Preset* find_preset(int32_t family, int32_t slot);
// The same for values already known to be valid.
const Preset& preset(int32_t family, int32_t slot);

// The family button's caption.
std::string_view family_caption(int32_t family);

// Audio list index a preset selects for a source (before the video-only rule).
int32_t preset_audio_default(int32_t family, int32_t slot, bool is_stereo);

// Command-line names of the fourteen presets.
struct PresetName {
    std::string_view name;
    int32_t family;
    int32_t slot;
};
std::span<const PresetName> preset_names();
std::optional<PresetName> preset_by_name(std::string_view name);
std::string_view preset_name(int32_t family, int32_t slot);  // empty when unknown

// The dialog's lists.
std::span<const std::string_view> frame_rate_list();
std::span<const std::string_view> aspect_list(int32_t family);
std::span<const std::string_view> chroma_list();
std::span<const std::string_view> dc_precision_list();
std::span<const std::string_view> audio_bit_rate_list();
inline constexpr std::array<int32_t, 15> kAudioBitRatesKbps = {
    0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// Short names of the frame rates ("23.976", "24", ... "60"), as the command line takes them.
std::span<const std::string_view> frame_rate_short_names();

// The source's frame rate mapped to the frame-rate list.
struct SourceRateIndex {
    int32_t index = 0;
    bool nonstandard = false;
};
SourceRateIndex map_source_frame_rate(float frames_per_second);

}  // namespace zentrova
