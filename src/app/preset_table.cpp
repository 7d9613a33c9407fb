/*
 * Holds the constant tables behind the option dialog's preset buttons and lists, and the
 * command-line preset names. Presets sit in two arrays of kSlotCount entries, one per family,
 * addressed by a 1-based slot. kPresetNames maps each command-line name to the same family and
 * slot pair, and the list functions hand out spans over the static arrays, so the returned views
 * stay valid for the whole run.
 */
#include "app/preset_table.h"

namespace zentrova {
namespace {

using R = PresetFrameRate;

// Entry order is slot order, index 0 being slot 1; frame_rate_index and aspect_default index
// kFrameRates and kMpeg1Aspects, e.g. the PAL row's 2 selects "25 fps - PAL" and its 7 the CCIR601
// 625-line aspect.
constexpr std::array<Preset, kSlotCount> kMpeg1Presets = {{
    {"Auto (match source)", "It automatically sets the optimal bit rate for the screen size.", -1,
     104857, 104857, 0, R::Source, 0},
    {"Internet Low Band", "", 200, 104857, 104857, 0, R::Source, 0},
    {"Half Screen Intranet", "", 335, 104857, 104857, 0, R::Source, 0},
    {"Full Screen Intranet", "", 480, 104857, 104857, 0, R::Source, 0},
    {"NTSC", "", 1098, 104857, 104857, 11, R::NtscOrSource0, 4},
    {"PAL", "", 1098, 104857, 104857, 7, R::Fixed, 2},
    {"Video CD", "It is available only when the audio channel is in stereo.", 1150, 1151, 1151, 11,
     R::Fixed, 3},
}};

// Here aspect_default 1 selects "4:3 Display" from kMpeg2Aspects; only the last row fixes a rate,
// index 4 ("30 fps").
constexpr std::array<Preset, kSlotCount> kMpeg2Presets = {{
    {"HP @ HL     ", "1920*1152 @ 30 frame, Max 100Mbps", 0, 100000, 80000, 1, R::Unchanged, 0},
    {"HP @ H-14   ", "1440*1152 @ 30 frame, Max 80Mbps", 0, 80000, 60000, 1, R::Unchanged, 0},
    {"HP @ ML    ", "720*480 @ 30 frame, Max 20Mbps", 0, 20000, 14000, 1, R::Unchanged, 0},
    {"MP @ HL     ", "1920*1152 @ 30 frame, Max 80Mbps", 0, 80000, 80000, 1, R::Unchanged, 0},
    {"MP @ H-14  ", "1440*1152 @ 30 frame, Max 60Mbps", 0, 60000, 60000, 1, R::Unchanged, 0},
    {"        MP @ ML (DVD)   ", "720*480 @ 30 frame, Max 15Mbps", 9000, 15000, 9000, 1,
     R::Unchanged, 0},
    {"MP @ LL     ", "352*240 @ 30 frame, Max 4Mbps", 0, 4000, 4000, 1, R::Fixed, 4},
}};

// Each family and slot pair appears once, so preset_name and preset_by_name undo each other over
// these fourteen entries.
constexpr std::array<PresetName, 14> kPresetNames = {{
    {"mpeg1-auto", 0, 1},
    {"mpeg1-internet", 0, 2},
    {"mpeg1-half", 0, 3},
    {"mpeg1-full", 0, 4},
    {"mpeg1-ntsc", 0, 5},
    {"mpeg1-pal", 0, 6},
    {"vcd", 0, 7},
    {"mpeg2-hp-hl", 1, 1},
    {"mpeg2-hp-h14", 1, 2},
    {"mpeg2-hp-ml", 1, 3},
    {"mpeg2-mp-hl", 1, 4},
    {"mpeg2-mp-h14", 1, 5},
    {"dvd", 1, 6},
    {"mpeg2-mp-ll", 1, 7},
}};

constexpr std::array<std::string_view, 8> kFrameRates = {
    "23.976 fps - (24000/1001) NTSC film",
    "24 fps - Standard cinema film",
    "25 fps - PAL",
    "29.97 fps - (30000/1001) NTSC",
    "30 fps - (drop frame) NTSC",
    "50 fps - (double frame rate) PAL",
    "59.94 fps - (60000/1001 : double frame rate) NTSC",
    "60 fps - (double frame rate, drop frame) NTSC",
};

constexpr std::array<std::string_view, 8> kFrameRateShortNames = {"23.976", "24", "25",    "29.97",
                                                                  "30",     "50", "59.94", "60"};

constexpr std::array<std::string_view, 14> kMpeg1Aspects = {
    "1.0000 - Square Pels",
    "0.6735",
    "0.7031 - 16:9 625 lines",
    "0.7615",
    "0.8055",
    "0.8437 - 16:9 525 lines",
    "0.8935",
    "0.9375 - CCIR601 625 lines (PAL)",
    "0.9815",
    "1.0255",
    "1.0695",
    "1.1250 - CCIR601 525 lines (NTSC)",
    "1.1575",
    "1.2015",
};

constexpr std::array<std::string_view, 4> kMpeg2Aspects = {"Square Pels", "4:3 Display",
                                                           "16:9 Display", "2.21:1 Display"};
constexpr std::array<std::string_view, 2> kChroma = {"4:2:0", "4:2:2"};
constexpr std::array<std::string_view, 4> kDcPrecision = {"8", "9", "10", "11"};
// Kept in the same order as kAudioBitRatesKbps in the header, so a list index shown here is the
// rate at that index there.
constexpr std::array<std::string_view, 15> kAudioRates = {"0",   "32",  "48",  "56",  "64",
                                                          "80",  "96",  "112", "128", "160",
                                                          "192", "224", "256", "320", "384"};

}  // namespace

const Preset* find_preset(int32_t family, int32_t slot) {
    // Slots are 1-based; slot 0, slot 8 and any family other than the two constants give nullptr.
    if (slot < 1 || slot > kSlotCount) return nullptr;
    if (family == kFamilyMpeg1) return &kMpeg1Presets[slot - 1];
    if (family == kFamilyMpeg2) return &kMpeg2Presets[slot - 1];
    return nullptr;
}

const Preset& preset(int32_t family, int32_t slot) {
    const Preset* p = find_preset(family, slot);
    // An invalid pair falls back to the MPEG-1 Auto preset rather than failing.
    return p ? *p : kMpeg1Presets[0];
}

std::string_view family_caption(int32_t family) {
    // Any family value other than kFamilyMpeg2 is captioned as MPEG-1.
    return family == kFamilyMpeg2 ? "MPEG-2 Profiles" : "MPEG-1 Profiles";
}

// Returns an index into audio_bit_rate_list, not a rate in kbit/s.
int32_t preset_audio_default(int32_t family, int32_t slot, bool is_stereo) {
    if (family == kFamilyMpeg1) {
        if (slot == 7) return 11;  // 224 kbit/s, the Video CD rate
        return is_stereo ? 7 : 2;  // 112 or 48 kbit/s
    }
    return is_stereo ? 11 : 7;  // 224 or 112 kbit/s
}

std::span<const PresetName> preset_names() {
    return kPresetNames;
}

std::optional<PresetName> preset_by_name(std::string_view name) {
    for (const auto& p : kPresetNames)
        if (p.name == name) return p;
    return std::nullopt;
}

std::string_view preset_name(int32_t family, int32_t slot) {
    for (const auto& p : kPresetNames)
        if (p.family == family && p.slot == slot) return p.name;
    return {};
}

std::span<const std::string_view> frame_rate_list() {
    return kFrameRates;
}
std::span<const std::string_view> frame_rate_short_names() {
    return kFrameRateShortNames;
}

std::span<const std::string_view> aspect_list(int32_t family) {
    if (family == kFamilyMpeg2) return kMpeg2Aspects;
    return kMpeg1Aspects;
}

std::span<const std::string_view> chroma_list() {
    return kChroma;
}
std::span<const std::string_view> dc_precision_list() {
    return kDcPrecision;
}
std::span<const std::string_view> audio_bit_rate_list() {
    return kAudioRates;
}

SourceRateIndex map_source_frame_rate(float f) {
    if (f > 23.5f && f < 24.0f) return {0, false};
    if (f >= 24.0f && f < 24.5f) return {1, false};
    if (f >= 24.5f && f < 25.5f) return {2, false};
    if (f >= 25.5f && f < 30.0f) return {3, false};
    if (f >= 30.0f && f < 30.5f) return {4, false};
    return {0, true};  // also NaN: nothing in the list fits
}

}  // namespace zentrova
