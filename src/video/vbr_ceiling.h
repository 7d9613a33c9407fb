#pragma once

// The ceiling of a variable-rate stream. A fixed-quantiser stream follows its pictures'
// content, so on detailed material it would need more than its maximum bit rate. This model
// says how many bits the next picture may take so that
// - the decoder's buffer (filled at the ceiling rate, never above its size, each picture
//   removed whole when it is decoded; decoding starts with seven eighths of the buffer, as
//   in the constant-rate model) never runs dry, and
// - no window of a second's worth of pictures (the windows the per-second counter measures)
//   holds more bits than one second at the ceiling; each picture leaves most of an even
//   share for every later picture of its window, so a window's last pictures are never
//   starved by its first ones.
// A picture's bits run from the end of the previous picture to its own end, headers before
// it included, both rounded up to whole bytes as the stream stores them.
//
//   VbrCeiling ceiling;
//   ceiling.start(9000000, 1835008, 30000.0 / 1001, 30);
//   if (picture_bits > ceiling.allowance()) ...code it again with a coarser quantiser...
//   ceiling.end_picture(picture_bits);

#include <cstdint>

#include "common/encoding_settings.h"

namespace zentrova {

// The ceiling of a variable-rate stream in bit/s, the rate its sequence headers state:
// max_bit_rate for MPEG-2 syntax, the job's rate for MPEG-1 (whose headers say "variable").
// 0 for constant-rate streams and for MPEG-2 streams without a maximum (their headers get
// the measured maximum afterwards).
double vbr_ceiling_rate(const EncodingSettings& settings);

class VbrCeiling {
  public:
    // rate in bit/s, buffer in bits, window_length in pictures.
    void start(double rate, double buffer, double frame_rate, int window_length);

    // Most bits the next picture may take.
    double allowance() const;

    // The picture just coded took `bits`.
    void end_picture(double bits);

    double fullness() const { return fullness_; }

  private:
    double rate_ = 0.0;
    double buffer_ = 0.0;
    double fill_per_picture_ = 0.0;
    int window_length_ = 1;
    int window_count_ = 0;      // pictures of the current window coded so far
    double window_bits_ = 0.0;  // their bits
    double fullness_ = 0.0;     // buffer fullness just before the next picture is removed
};

}  // namespace zentrova
