/*
 * Describes in words what a job will write. `output_facts_for` gathers the facts from the option
 * state and the preferences, `preview_output` turns them into a frame plan, any size problem, the
 * display aspect with its reason, and whether the frame rate is converted, and `describe_output`
 * renders both as indented log lines. Callers run them in that order, because `describe_output`
 * reads the preview's plan and problem together with the facts.
 */
#include "app/output_preview.h"

#include <cmath>

#include "app/option_state.h"
#include "app/system_setup.h"
#include "common/encoding_settings.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

// Codes 3 and 6 count as PAL here; every other code, including out-of-range ones, is treated as
// not PAL by `plan_frame` and `default_aspect_index`.
bool pal_rate(int32_t frame_rate_code) {
    return frame_rate_code == 3 || frame_rate_code == 6;
}

// The table is only indexed for codes 1..8; any other code gives 0.0 fps.
double coded_rate(int32_t frame_rate_code) {
    return frame_rate_code >= 1 && frame_rate_code <= 8
               ? kFrameRateByCode[static_cast<std::size_t>(frame_rate_code)]
               : 0.0;
}

}  // namespace

OutputPreview preview_output(const OutputFacts& f) {
    OutputPreview out;
    // The level comes from the system type and the preset slot, and it feeds both the frame plan
    // and the output kind named in a size problem.
    const int32_t level = level_for(f.type, f.slot);
    out.plan =
        plan_frame(f.type, level, pal_rate(f.frame_rate_code), f.shape, f.aspect_index, f.scale);
    out.problem = frame_size_problem(out.plan, f.shape, output_kind_name(f.type, level));
    out.display_aspect =
        written_display_aspect(f.type, f.aspect_index, out.plan.width, out.plan.height);
    const int32_t default_index =
        default_aspect_index(f.type, pal_rate(f.frame_rate_code), f.shape);
    // The reasons are tried in a fixed order: an aspect entry that differs from the computed
    // default always wins, then the Video CD frame, then an aspect stated by the file, and last
    // the shape of the source.
    if (f.aspect_index != default_index) {
        out.aspect_reason = "chosen in the options";
    } else if (f.type == SystemType::Vcd) {
        out.aspect_reason = "the Video CD frame";
    } else if (f.shape.aspect_stated()) {
        out.aspect_reason = strprintf("stated by the file as %d:%d", f.shape.stated_aspect_x,
                                      f.shape.stated_aspect_y);
    } else {
        out.aspect_reason = strprintf("source shape %dx%d, %s", f.shape.width, f.shape.height,
                                      display_aspect_text(f.shape.display_aspect()).c_str());
    }
    const double rate = coded_rate(f.frame_rate_code);
    // A source rate of 0 (not probed) never counts as converted. The tolerance is relative: with a
    // coded 25.0 fps it is 0.0025, so a source of 25.001 fps stays "as the source" while 24.0 fps
    // is converted.
    out.rate_converted = f.source_fps > 0.0f && std::abs(rate - f.source_fps) > rate * 1e-4;
    return out;
}

OutputFacts output_facts_for(const OptionState& s, const Preferences& prefs) {
    OutputFacts f;
    f.type = system_type_for(s.family, s.slot);
    f.slot = s.slot;
    f.aspect_index = s.aspect_index;
    // The list index is 0-based and the rate code 1-based, so list entry 0 becomes code 1.
    f.frame_rate_code = s.frame_rate_index + 1;
    f.source_fps = s.source_frame_rate;
    f.shape = s.source_shape;
    f.range = prefs.colour_range;
    f.scale = prefs.scale;
    return f;
}

std::vector<std::string> describe_output(const OutputFacts& f, const OutputPreview& p,
                                         const std::string& indent) {
    std::vector<std::string> lines;
    // When the job cannot be coded, the problem is the only line; no frame, rate or range line
    // follows it.
    if (!p.problem.empty()) {
        lines.push_back(indent + "Output : " + p.problem);
        return lines;
    }
    std::string frame = strprintf("%dx%d", p.plan.width, p.plan.height);
    if (p.plan.scaled) {
        // Bars are reported when the picture rectangle does not cover the whole frame; the Crop
        // preference is named first, since cropping fills the frame.
        const bool bars = !(p.plan.picture == Rect{0, 0, p.plan.width, p.plan.height});
        frame += strprintf(" (scaled from %dx%d%s)", f.shape.width, f.shape.height,
                           f.scale == ScaleMode::Crop ? ", cropped to fill"
                           : bars                     ? ", black bars"
                                                      : "");
    } else if (p.plan.odd_size_cut) {
        frame += strprintf(" (the odd %dx%d source loses its last column or row)", f.shape.width,
                           f.shape.height);
    }
    lines.push_back(strprintf("%sOutput : %s, display %s (%s)", indent.c_str(), frame.c_str(),
                              display_aspect_text(p.display_aspect).c_str(),
                              p.aspect_reason.c_str()));
    const double rate = coded_rate(f.frame_rate_code);
    lines.push_back(
        p.rate_converted
            ? strprintf("%sFrame rate : %.3f fps, converted from %.3f fps (frames repeated or "
                        "dropped)",
                        indent.c_str(), rate, static_cast<double>(f.source_fps))
            : strprintf("%sFrame rate : %.3f fps, as the source", indent.c_str(), rate));
    lines.push_back(f.range == ColourRange::Studio
                        ? indent + "Colour range : studio (Y 16-235, Cb/Cr 16-240)"
                        : indent + "Colour range : full (Y 0-255)");
    return lines;
}

}  // namespace zentrova
