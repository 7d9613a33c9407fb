/*
 * Prints the presets as a text table. There is one row per entry of preset_names(); each cell is
 * worked out from the preset record and the family and slot numbers, and then padded to a common
 * column width. The helpers pick DVD, Video CD or plain MPEG from the family and slot. MPEG-2
 * frame limits come from the system type and its level, and audio rates are looked up in
 * kAudioBitRatesKbps by the preset's default index for stereo and for mono.
 */
#include "cli/presets_command.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/preset_table.h"
#include "app/system_setup.h"
#include "common/output_frame.h"
#include "common/text_format.h"

namespace zentrova::cli {
namespace {

std::string kind_of(const PresetName& p) {
    // In the MPEG-1 family slot 7 is labelled Video CD; in any other family slot 6 is labelled
    // DVD.
    if (p.family == kFamilyMpeg1) return p.slot == 7 ? "Video CD" : "MPEG-1";
    return p.slot == 6 ? "DVD (MPEG-2)" : "MPEG-2";
}

// The largest picture the preset's level codes; DVD has one frame per television system.
std::string frame_size_of(const PresetName& p) {
    if (p.family == kFamilyMpeg1) return p.slot == 7 ? "352x240 or 352x288" : "source";
    if (p.slot == 6) return "720x480 or 720x576";
    const SystemType type = system_type_for(p.family, p.slot);
    // MPEG-2 slots other than the DVD one take their size from frame_limits for the slot's level
    // and print it as "up to WxH".
    const FrameLimits limits = frame_limits(type, level_for(type, p.slot));
    return strprintf("up to %dx%d", limits.max_width, limits.max_height);
}

std::string frame_rate_of(const PresetName& p, const Preset& preset) {
    const auto names = frame_rate_short_names();
    // Unchanged leaves the switch and reaches the code after it; every other rule returns from
    // inside it.
    switch (preset.frame_rate_rule) {
        case PresetFrameRate::Source:
            return "source";
        case PresetFrameRate::NtscOrSource0:
            return std::string(names[static_cast<std::size_t>(preset.frame_rate_index)]) +
                   " (23.976 for odd sources)";
        case PresetFrameRate::Fixed:
            return std::string(names[static_cast<std::size_t>(preset.frame_rate_index)]);
        case PresetFrameRate::Unchanged:
            break;
    }
    // The MPEG-2 family starts at 30 fps; a DVD job keeps a source rate discs allow.
    if (p.family == kFamilyMpeg2 && p.slot == 6) return "25 or 29.97 (as the source)";
    return std::string(names[4]);
}

std::string bit_rate_of(const PresetName& p, const Preset& preset) {
    // MPEG-2 presets are shown as variable rate with only their maximum. All others are shown as
    // constant rate, where a negative cbr_default_kbps means the rate follows the frame size.
    if (p.family == kFamilyMpeg2)
        return strprintf("VBR, max %d kbit/s", static_cast<int>(preset.max_vbr_kbps));
    const std::string rate =
        preset.cbr_default_kbps < 0
            ? std::string("by frame size")
            : strprintf("%d kbit/s", static_cast<int>(preset.cbr_default_kbps));
    return "CBR " + rate + strprintf(", max %d kbit/s", static_cast<int>(preset.max_kbps));
}

std::string audio_of(const PresetName& p) {
    const int stereo =
        kAudioBitRatesKbps[static_cast<std::size_t>(preset_audio_default(p.family, p.slot, true))];
    const int mono =
        kAudioBitRatesKbps[static_cast<std::size_t>(preset_audio_default(p.family, p.slot, false))];
    // When the stereo and mono defaults give the same rate, one value is shown instead of two.
    if (stereo == mono) return strprintf("%d kbit/s", stereo);
    return strprintf("%d kbit/s stereo, %d mono", stereo, mono);
}

}  // namespace

void print_preset_table(std::ostream& out) {
    std::vector<std::vector<std::string>> rows = {
        {"Name", "Kind", "Frame size", "Frame rate", "Video bit rate", "Audio (Layer II)"}};
    for (const PresetName& p : preset_names()) {
        const Preset& pr = preset(p.family, p.slot);
        rows.push_back({std::string(p.name), kind_of(p), frame_size_of(p), frame_rate_of(p, pr),
                        bit_rate_of(p, pr), audio_of(p)});
    }
    // Widths are taken over every row including the header, so each column fits its longest cell.
    std::vector<std::size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Every cell but the last is padded to its column width plus two spaces; the last cell
            // gets no padding, so lines have no trailing spaces. Example: a width of 8 and the
            // cell "Name" give 8 - 4 + 2 = 6 spaces.
            if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        out << line << '\n';
    }
    out << "\n\"source\": as the AVI file (--scale fit or crop brings it to the preset's frame).\n"
           "Every value can be changed with --fps, --kbps, --vbr/--no-vbr, --audio-kbps and\n"
           "--aspect; `zentrova-cli encode --help` lists the values they take.\n";
}

}  // namespace zentrova::cli
