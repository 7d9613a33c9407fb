#pragma once

// Scales the used part of each source picture into its place in the output frame (black
// around it), for jobs whose frame plan asks for scaling. The resampling is zimg's (Spline36
// on RGB, in full range), run on the plain C path so the bytes do not depend on the
// processor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/output_frame.h"
#include "video/colour_conversion.h"

namespace zentrova {

class PictureScaler {
  public:
    PictureScaler();
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Builds the resampler for the plan's source and picture rectangles. False with the
    // library's reason in `error`.
    bool configure(const FramePlan& plan, std::string& error);

    // The output frame (width x height of the plan) as a 24-bit bottom-up DIB; it stays
    // valid until the next call. A source smaller than the plan's source rectangle leaves
    // the frame black.
    DibPicture scale(const DibPicture& source);

  private:
    struct Graph;
    std::unique_ptr<Graph> graph_;
    FramePlan plan_;
    std::vector<uint8_t> rgb_;    // the whole source as RGB rows, top first
    std::vector<uint8_t> frame_;  // the output DIB's rows
    int frame_stride_ = 0;
};

}  // namespace zentrova
