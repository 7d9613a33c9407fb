/*
 * Picks where and how large the picture is drawn, working inside the area less 10 pixels in each
 * direction. A picture smaller in both directions is centred at its own size. One too big in one
 * direction is scaled by that direction's ratio, and one too big in both is shrunk until a margin
 * clears. Example: a 730x490 area with a 320x240 picture gives W=720, H=480, x = 360-160+5 = 205
 * and y = 240-120+5 = 125.
 */
#include "video/preview_placement.h"

namespace zentrova {

namespace {

// The cast truncates toward zero, so a negative position moves up toward zero.
int trunc_float(float v) {
    return static_cast<int>(v);
}

}  // namespace

PreviewPlacement compute_preview_placement(int area_width, int area_height, int source_width,
                                           int source_height) {
    const int W = area_width - 10;
    const int H = area_height - 10;
    const int sw = source_width;
    const int sh = source_height;
    PreviewPlacement p{5, 5, 0, 0};
    if (W <= 0 || H <= 0 || sw <= 0 || sh <= 0) return p;  // nothing fits: draw nothing

    if (sw < W && sh < H) {
        p.x = W / 2 - sw / 2 + 5;
        p.y = H / 2 - sh / 2 + 5;
        p.width = sw;
        p.height = sh;
    } else if (sw >= W && sh < H) {
        const float v = static_cast<float>(W) / static_cast<float>(sw);
        p.y = trunc_float(static_cast<float>(H / 2) - v * static_cast<float>(sh) / 2.0f);
        p.width = trunc_float(static_cast<float>(sw) * v);
        p.height = static_cast<int>(static_cast<long long>(sh) * p.width / sw);
    } else if (sw < W && sh >= H) {
        const float v = static_cast<float>(H) / static_cast<float>(sh);
        p.x = trunc_float(static_cast<float>(W / 2) - v * static_cast<float>(sw) / 2.0f);
        p.width = trunc_float(static_cast<float>(sw) * v);
        p.height = trunc_float(static_cast<float>(sh) * v);
    } else {
        float v;
        auto place = [&] {
            p.x = W / 2 - trunc_float(static_cast<float>(sw) * v / 2.0f) + 10;
            p.y = H / 2 - trunc_float(static_cast<float>(sh) * v / 2.0f) + 10;
        };
        // Shrink in steps of 10 source pixels until the margin on the tight side exceeds 10.
        // The step count is bounded: a scale near zero centres the picture well inside.
        const bool width_tighter = W - sw >= H - sh;
        v = width_tighter ? static_cast<float>(W) / static_cast<float>(sw)
                          : static_cast<float>(H) / static_cast<float>(sh);
        place();
        // Example: W=720, H=480 and a 1920x1080 picture. Height is tighter, and v=480/1080 gives
        // x=-56. At c=0, v=0.375 gives x=10. At c=10, v=720/1930 gives x=12, so the loop stops and
        // the size is 716-10 by 402-10.
        for (int c = 0; c < 1000000 && (width_tighter ? p.y <= 10 : p.x <= 10); c += 10) {
            v = static_cast<float>(W) / static_cast<float>(sw + c);
            place();
        }
        p.width = trunc_float(static_cast<float>(sw) * v) - 10;
        p.height = trunc_float(static_cast<float>(sh) * v) - 10;
    }
    return p;
}

}  // namespace zentrova
