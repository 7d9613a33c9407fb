#pragma once

// Rate control of constant-bit-rate streams in the manner of the MPEG-2 Test Model 5: a bit
// budget per GOP, a target per picture from the complexities of the picture types, and a
// quantiser per macroblock from a virtual buffer and the macroblock's spatial activity.
// Alongside it, the model of the decoder's buffer that gives each picture's vbv_delay, and
// the per-second bit counter whose maximum the maximum-bit-rate pass writes.

#include <cstdint>

#include "common/picture_type.h"
#include "video/core/macroblock_info.h"

namespace zentrova {

struct RateControlConfig {
    double bit_rate = 0.0;
    double frame_rate = 25.0;
    int frame_rate_code = 3;
    int vbv_buffer_size = 0;  // units of 16384 bits
    bool constant_bit_rate = true;
};

class RateControl {
  public:
    // Clears the state that the preparation resets (r, activity, complexities, fullnesses).
    void reset();
    void init_sequence(const RateControlConfig& config);
    void init_gop(int np, int nb);
    // Luma of the input picture with line length
    // coded_width, whose macroblock activities go into mbinfo; null when the caller has set
    // them already (set_row_activities).
    void init_picture(PictureType picture_coding_type, const uint8_t* luma,
                      const PictureGeometry& g, MacroblockInfo* mbinfo, uint64_t bit_count);
    int first_mquant(int q_scale_type);
    int mquant(int k, int q_scale_type, const MacroblockInfo* mbinfo, uint64_t bit_count);
    void update_picture(PictureType picture_coding_type, uint64_t bit_count);

    uint16_t compute_vbv_delay(PictureType picture_coding_type, uint64_t bit_count);
    void vbv_end_of_picture(uint64_t bit_count);
    void measure_second_window(uint64_t bit_count);

    uint32_t max_window_bits() const { return max_window_bits_; }
    // Pictures per window of the per-second counter (the frame rate in whole pictures).
    int window_length() const { return window_length_; }

    // State, readable for tests and diagnostics.
    int reaction_parameter() const { return r_; }
    double gop_bits_left() const { return gop_bits_left_; }
    double target_bits() const { return target_bits_; }
    int complexity(PictureType type) const {
        return type == PictureType::I ? xi_ : type == PictureType::P ? xp_ : xb_;
    }
    int initial_fullness(PictureType type) const {
        return type == PictureType::I ? d0i_ : type == PictureType::P ? d0p_ : d0b_;
    }
    double decoding_time() const { return decoding_time_; }
    int previous_mquant() const { return previous_mquant_; }
    void set_previous_mquant(int m) { previous_mquant_ = m; }

  private:
    // When the next picture of this type is decoded, in 90 kHz units.
    double next_decoding_time(PictureType picture_coding_type) const;

    RateControlConfig config_;
    int mb_count_ = 1;
    int r_ = 0;
    double average_activity_ = 0.0;
    double gop_bits_left_ = 0.0;
    int np_ = 0, nb_ = 0;
    int xi_ = 0, xp_ = 0, xb_ = 0;
    int d0i_ = 0, d0p_ = 0, d0b_ = 0;
    double target_bits_ = 0.0;
    double virtual_buffer_ = 0.0;
    double picture_start_bits_ = 0.0;
    double quantiser_sum_ = 0.0;
    double activity_sum_ = 0.0;
    int previous_mquant_ = 0;

    double end_of_picture_bits_ = 0.0;
    double next_ip_delay_ = 0.0;
    double decoding_time_ = 0.0;

    int window_length_ = 25;
    int window_count_ = 0;
    uint64_t window_start_bits_ = 0;
    uint32_t max_window_bits_ = 0;
};

// Activity of the macroblock at (i, j): 1 + the smallest variance of its four 8x8 luma blocks.
double macroblock_activity(const uint8_t* luma, int lx, int i, int j);
// The activities of macroblock row `row` into mbinfo[].act.
void set_row_activities(const uint8_t* luma, const PictureGeometry& g, MacroblockInfo* mbinfo,
                        int row);

}  // namespace zentrova
