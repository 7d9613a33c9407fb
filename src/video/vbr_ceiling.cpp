#include "video/vbr_ceiling.h"

#include <algorithm>
#include <cmath>

namespace zentrova {

namespace {

// What each later picture of a window keeps, as a part of an even share of the window. Near
// 1 the window's bits spread evenly on material that needs more than the ceiling (instead of
// the first pictures taking what the last ones then lack); below 1 so that a large I picture
// early in a window that stays under the ceiling keeps its bits.
constexpr double kReservedShare = 0.9;

}  // namespace

double vbr_ceiling_rate(const EncodingSettings& s) {
    if (s.constant_bit_rate) return 0.0;
    return is_mpeg1_syntax(s.system_type) ? s.bit_rate : s.max_bit_rate;
}

void VbrCeiling::start(double rate, double buffer, double frame_rate, int window_length) {
    rate_ = rate;
    buffer_ = buffer;
    fill_per_picture_ = rate / frame_rate;
    window_length_ = std::max(1, window_length);
    window_count_ = 0;
    window_bits_ = 0.0;
    fullness_ = std::floor(buffer * 7.0 / 8.0);
}

double VbrCeiling::allowance() const {
    const int later = window_length_ - window_count_ - 1;
    const double reserve = later * kReservedShare * rate_ / window_length_;
    // The per-second counter measures from unrounded ends: up to 7 bits more than the
    // rounded sizes here.
    const double window_left = rate_ - 8.0 - window_bits_ - reserve;
    return std::min(fullness_, window_left);
}

void VbrCeiling::end_picture(double bits) {
    fullness_ = std::min(buffer_, fullness_ - bits + fill_per_picture_);
    window_bits_ += bits;
    if (++window_count_ >= window_length_) {
        window_count_ = 0;
        window_bits_ = 0.0;
    }
}

}  // namespace zentrova
