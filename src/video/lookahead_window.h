#pragma once

// The pictures High mode's look-ahead has read and converted, kept until the coding pass
// takes them, so the source is read and converted once. The window holds the pictures from
// the next one to code up to the last one read; the look-ahead bounds how far it reads.
//
//   LookaheadWindow window(reporter);
//   window.configure(input_config, getter);
//   const FrameStore& p = window.read_next();   // look-ahead: measure p
//   window.take(picture, ring_store);            // coding pass, oldest picture first

#include <deque>
#include <vector>

#include "video/frame_input.h"

namespace zentrova {

class LookaheadWindow {
  public:
    explicit LookaheadWindow(Reporter& reporter) : input_(reporter) {}

    bool configure(const FrameInputConfig& config, FrameGetter getter,
                   PreviewCallback preview = {});

    // Reads and converts the next picture (display order) into the window.
    const FrameStore& read_next();
    // Pictures read so far.
    int read_count() const { return first_ + static_cast<int>(pictures_.size()); }
    // Pictures held now.
    int held() const { return static_cast<int>(pictures_.size()); }

    // Moves picture `picture`, the oldest held, into `store` (whose planes the window keeps
    // for a later picture).
    void take(int picture, FrameStore& store);

  private:
    FrameInput input_;
    PictureGeometry geometry_;
    std::deque<FrameStore> pictures_;  // display numbers first_, first_ + 1, ...
    int first_ = 0;
    std::vector<FrameStore> spare_;
    FrameStore last_taken_;  // a repeated source frame is copied from it when none is held
};

}  // namespace zentrova
