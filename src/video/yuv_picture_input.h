#pragma once

// Brings a decoded Y'CbCr picture into the encoder's planes with no detour through RGB: the
// chroma is resampled from the source's sampling and siting (4:2:2, 4:1:1, JPEG's centred
// 4:2:0...) to the target's (zimg, Spline36, plain C path so the bytes do not depend on the
// processor), full-range sources are brought to studio range, and the picture is placed in
// the coded frame as the RGB path places it (padding on the right, black rows above a short
// picture, a tall or wide one cut at both ends). Interlaced targets resample the chroma of
// each field on its own, so the fields' colours stay apart: 4:2:0 sources are then taken as
// interlaced 4:2:0, their chroma lines alternating between the fields.

#include <cstdint>
#include <memory>
#include <string>

#include "common/preferences.h"
#include "decode/video_decoder.h"
#include "video/core/macroblock_info.h"

namespace zentrova {

struct YuvTarget {
    PictureGeometry geometry;
    int vertical_size = 0;
    ColourRange range = ColourRange::Studio;
    bool chroma_centred = false;  // MPEG-1 sites chroma between luma columns
    bool interlaced = false;
};

class YuvPictureInput {
  public:
    YuvPictureInput();
    ~YuvPictureInput();
    YuvPictureInput(const YuvPictureInput&) = delete;
    YuvPictureInput& operator=(const YuvPictureInput&) = delete;

    void set_target(const YuvTarget& target);
    // Writes the picture into `planes` (coded size, the target's chroma format). False with
    // the reason when the resampler cannot be built for this picture.
    bool convert(const decode::YuvPicture& picture, PlanePointers planes, std::string& error);

  private:
    struct Graph;
    bool prepare(const decode::YuvPicture& picture, std::string& error);

    YuvTarget target_;
    std::unique_ptr<Graph> graph_;
};

}  // namespace zentrova
