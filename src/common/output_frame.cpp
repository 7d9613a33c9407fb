/*
 * Works out the coded picture of a job: each output kind's size limits, the aspect entry to write,
 * the display aspect a decoder derives from it, and how the source maps into the frame. plan_frame
 * keeps, shrinks, pads or crops the source using frame_limits and written_display_aspect.
 * frame_size_problem words a plan that does not fit.
 */
#include "common/output_frame.h"

#include <algorithm>
#include <cmath>

#include "common/text_format.h"

namespace zentrova {
namespace {

constexpr double k4by3 = 4.0 / 3.0;
constexpr double k16by9 = 16.0 / 9.0;
constexpr double k221 = 2.21;

// MPEG-2 aspect entries: 0 square pels, 1 4:3, 2 16:9, 3 2.21:1 (display aspects).
constexpr int32_t kAspect4by3 = 1;
constexpr int32_t kAspect16by9 = 2;
constexpr int32_t kAspect221 = 3;
// Video CD frames: 1.1250 (525 lines) and 0.9375 (625 lines) give a 4:3 display.
constexpr int32_t kPelAspectNtsc = 11;
// These are indices into kMpeg1PelAspect (code - 1): entry 11 is 1.1250 and entry 7 is 0.9375.
constexpr int32_t kPelAspectPal = 7;

// Both helpers give an even size of at least 2: 101.9 goes down to 100 with even_down and rounds
// to 102 with even_round.
int32_t even_down(double v) {
    return std::max(2, static_cast<int32_t>(std::floor(v / 2.0)) * 2);
}
int32_t even_round(double v) {
    return std::max(2, static_cast<int32_t>(std::lround(v / 2.0)) * 2);
}

}  // namespace

FrameLimits frame_limits(SystemType type, int32_t level) {
    // MPEG-1 slices start on a row with start codes 0x01..0xAF: 175 macroblock rows at most,
    // the codes above belong to the sequence layer.
    if (is_mpeg1_syntax(type)) return {4095, 2800};
    switch (level) {
        case 4:
            return {1920, 1152};
        case 6:
            return {1440, 1152};
        case 8:
            return {720, 576};
        case 10:
            return {352, 288};
        default:
            return {16383, 16383};
    }
}

// Video CD, DVD and plain MPEG-1 ignore the level; the other types are named by their level.
std::string output_kind_name(SystemType type, int32_t level) {
    switch (type) {
        case SystemType::Mpeg1:
            return "MPEG-1";
        case SystemType::Vcd:
            return "Video CD";
        case SystemType::Dvd:
            return "DVD";
        default:
            break;
    }
    switch (level) {
        case 4:
            return "MPEG-2 at High Level";
        case 6:
            return "MPEG-2 at High-1440 Level";
        case 8:
            return "MPEG-2 at Main Level";
        case 10:
            return "MPEG-2 at Low Level";
        default:
            return "MPEG-2";
    }
}

// An unstated aspect means square pixels, so the frame shape is the aspect; a zero height falls
// back to 4:3.
double SourceShape::display_aspect() const {
    if (aspect_stated()) return static_cast<double>(stated_aspect_x) / stated_aspect_y;
    return height > 0 ? static_cast<double>(width) / height : k4by3;
}

int32_t default_aspect_index(SystemType type, bool pal_rate, const SourceShape& source) {
    const double dar = source.display_aspect();
    switch (type) {
        case SystemType::Dvd:
            // 1.6 lies between 4:3 (1.333) and 16:9 (1.778), so a 1.85:1 source gets 16:9.
            return dar >= 1.6 ? kAspect16by9 : kAspect4by3;
        case SystemType::Vcd:
            return pal_rate ? kPelAspectPal : kPelAspectNtsc;
        case SystemType::Mpeg1: {
            if (!source.aspect_stated() || source.width <= 0) return 0;
            // Pel height over pel width that shows width x height at the stated aspect.
            const double pel = static_cast<double>(source.width) / (dar * source.height);
            // Takes the nearest table entry, keeping the lower index on a tie. E.g. 720x576 stated
            // 4:3: pel = 720 / (1.333 x 576) = 0.9375, which is index 7.
            int32_t best = 0;
            for (int32_t i = 1; i < static_cast<int32_t>(kMpeg1PelAspect.size()); ++i)
                if (std::abs(kMpeg1PelAspect[i] - pel) < std::abs(kMpeg1PelAspect[best] - pel))
                    best = i;
            return best;
        }
        default:
            if (dar > 2.1) return kAspect221;
            return dar >= 1.6 ? kAspect16by9 : kAspect4by3;
    }
}

double written_display_aspect(SystemType type, int32_t aspect_index, int32_t width,
                              int32_t height) {
    const double frame = height > 0 ? static_cast<double>(width) / height : k4by3;
    if (is_mpeg1_syntax(type)) {
        // MPEG-1 entries are pel shapes, so the frame's width over height is divided by pel height
        // over width, with the index clamped into the table. E.g. 352x240 at index 11 gives 1.4667
        // / 1.125 = 1.304.
        const auto i = static_cast<std::size_t>(
            std::clamp<int32_t>(aspect_index, 0, static_cast<int32_t>(kMpeg1PelAspect.size()) - 1));
        return frame / kMpeg1PelAspect[i];
    }
    switch (aspect_index) {
        case kAspect4by3:
            return k4by3;
        case kAspect16by9:
            return k16by9;
        case kAspect221:
            return k221;
        default:
            // Square pels (0) and unknown entries show the frame's own shape.
            return frame;
    }
}

std::string display_aspect_text(double aspect) {
    // A value within 1.2 percent of a named aspect takes that name: 1.77 reads 16:9, while 1.304
    // prints as 1.30:1.
    const auto near = [&](double v) { return std::abs(aspect - v) < v * 0.012; };
    if (near(k4by3)) return "4:3";
    if (near(k16by9)) return "16:9";
    if (near(k221)) return "2.21:1";
    return strprintf("%.2f:1", aspect);
}

FramePlan plan_frame(SystemType type, int32_t level, bool pal_rate, const SourceShape& source,
                     int32_t aspect_index, ScaleMode mode) {
    FramePlan p;
    p.limits = frame_limits(type, level);
    const int32_t sw = std::max(0, source.width), sh = std::max(0, source.height);
    const bool disc = type == SystemType::Vcd || type == SystemType::Dvd;
    const int32_t disc_w = type == SystemType::Vcd ? 352 : 720;
    const int32_t disc_h =
        type == SystemType::Vcd ? (pal_rate ? 288 : 240) : (pal_rate ? 576 : 480);
    const bool fits_as_is = sw <= p.limits.max_width && sh <= p.limits.max_height;
    // A disc-sized source without a stated aspect is taken as already made for the disc.
    const bool disc_ready = disc && sw == disc_w && sh == disc_h && !source.aspect_stated();
    // The source size is kept when scaling is off, when a non-disc source fits, when a disc source
    // is disc-ready, or when the source is under 2 pixels either way. Only this path can leave
    // fits false.
    if (mode == ScaleMode::Off || (!disc && fits_as_is) || disc_ready || sw < 2 || sh < 2) {
        // 4:2:0 needs even sizes: an odd source loses its last column or row.
        p.width = sw & ~1;
        p.height = sh & ~1;
        p.odd_size_cut = (sw & 1) != 0 || (sh & 1) != 0;
        p.source = {0, 0, p.width, p.height};
        p.picture = p.source;
        p.fits = p.width >= 2 && p.height >= 2 && p.width <= p.limits.max_width &&
                 p.height <= p.limits.max_height;
        return p;
    }
    p.source = {0, 0, sw, sh};
    if (!disc) {
        // Too large for the kind: shrink to its largest picture, pixels keep their shape.
        const double f = std::min(static_cast<double>(p.limits.max_width) / sw,
                                  static_cast<double>(p.limits.max_height) / sh);
        // E.g. 4000x3000 at Main Level: f = min(720/4000, 576/3000) = 0.18, giving 720x540.
        p.width = std::min(even_down(sw * f), p.limits.max_width & ~1);
        p.height = std::min(even_down(sh * f), p.limits.max_height & ~1);
        p.picture = {0, 0, p.width, p.height};
        p.scaled = true;
        return p;
    }
    p.width = disc_w;
    p.height = disc_h;
    const double s = source.display_aspect();
    const double d = written_display_aspect(type, aspect_index, disc_w, disc_h);
    if (mode == ScaleMode::Crop) {
        // Fill the frame: cut the source's sides (wider source) or top and bottom.
        p.picture = {0, 0, p.width, p.height};
        if (s > d) {
            // E.g. a 1920x1080 16:9 source in a 4:3 DVD frame: w = 1920 x 1.333 / 1.778 = 1440, so
            // the cut starts at x = 240.
            const int32_t w = std::min(sw, even_round(sw * d / s));
            p.source = {((sw - w) / 2) & ~1, 0, w, sh};
        } else {
            const int32_t h = std::min(sh, even_round(sh * s / d));
            p.source = {0, ((sh - h) / 2) & ~1, sw, h};
        }
    } else {
        // Fit: black bars above and below (wider source) or at the sides.
        int32_t w = p.width, h = p.height;
        // E.g. the same source in a 720x480 4:3 frame: h = 480 x 0.75 = 360, placed at y = 60.
        if (s > d)
            h = std::min(p.height, even_round(p.height * d / s));
        else
            w = std::min(p.width, even_round(p.width * s / d));
        p.picture = {((p.width - w) / 2) & ~1, ((p.height - h) / 2) & ~1, w, h};
    }
    p.scaled = !(p.source.width == p.picture.width && p.source.height == p.picture.height);
    // A plan also counts as scaled when it pads the frame or uses only part of the source, even
    // when the sizes are equal.
    p.scaled = p.scaled || !(p.picture == Rect{0, 0, p.width, p.height}) ||
               !(p.source == Rect{0, 0, sw, sh});
    return p;
}

std::string frame_size_problem(const FramePlan& plan, const SourceShape& source,
                               const std::string& kind_name) {
    if (plan.fits) return {};
    if (plan.width < 2 || plan.height < 2)
        return strprintf("The source picture is %dx%d; it is too small to encode.", source.width,
                         source.height);
    return strprintf(
        "The source picture is %dx%d; %s codes at most %dx%d. Scale it into the frame with "
        "--scale fit (Scaling in Preferences), or choose another preset.",
        source.width, source.height, kind_name.c_str(), plan.limits.max_width,
        plan.limits.max_height);
}

}  // namespace zentrova
