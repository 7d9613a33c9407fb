#pragma once

// Where the source picture is drawn inside the preview area: at its own size and centred
// when it fits, otherwise scaled to fit with a margin.

#include <cstdint>
#include <functional>
#include <vector>

namespace zentrova {

struct PreviewPlacement {
    int x = 0;  // relative to the preview area's top-left corner
    int y = 0;
    int width = 0;
    int height = 0;
};

// area_width, area_height: the preview area; source_width, source_height: the picture.
PreviewPlacement compute_preview_placement(int area_width, int area_height, int source_width,
                                           int source_height);

// The source picture handed to the preview: RGB, 3 bytes per pixel, rows top to bottom.
struct PreviewPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

using PreviewCallback = std::function<void(const PreviewPicture&, const PreviewPlacement&)>;

}  // namespace zentrova
