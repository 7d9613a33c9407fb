#pragma once

// Rate control of High mode. Every picture is known before it is coded (its type, and a
// complexity: the look-ahead's cost, or the bits the first of two passes spent on it times
// its quantiser), with the window's pictures after it, and a picture's bits are modelled as
//     bits = k[type] * complexity / qscale,
// with k learnt from the pictures coded so far. qscale is in mquant units (2..62 for the
// linear scale, 1..112 for the non-linear one); I, P and B pictures take it in the ratios
// kTypeRatio (kTwoPassTypeRatio in two passes), the constant-rate B ratio moving with the
// I qscale.
// - Constant rate: over a window of the next pictures (two GOPs or more), the qscale that
//   spends what arrives in the window plus what the buffer holds above its working level,
//   raised until the modelled buffer stays clear of underflow over the whole window. So
//   bits follow the pictures' complexity, and the buffer drains into hard scenes.
// - Two passes, variable rate: the qscale that spends the average rate over the rest of
//   the clip, the more complex pictures taking slightly coarser quantisers.
// The caller keeps the hard limits: a picture that underflows the buffer (or exceeds the
// variable-rate ceiling) is coded again coarser, and a constant-rate picture too small to
// keep the buffer from overflowing is coded again finer (filling_qscale()) and followed by
// stuffing for what still overflows (stuffing_bits()).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/picture_type.h"

namespace zentrova {

struct LookaheadRateConfig {
    double bit_rate = 0.0;  // the constant rate, or the average of two passes
    double frame_rate = 25.0;
    double buffer_bits = 0.0;  // the decoder's buffer
    bool constant_bit_rate = true;
    bool two_pass = false;          // either pass of a two-pass job
    bool non_linear_scale = false;  // q_scale_type 1: qscale 1..112, else 2..62
    int window = 24;                // pictures the constant-rate window spans at least
    double initial_k = 1.0;         // the model's k until the first picture is coded
    // The k of P and B pictures against that of I pictures until a picture of their own
    // type is coded: the look-ahead's inter costs overrate coded bits more than its intra
    // costs do (1 when the complexities are coded bits, as in a second pass).
    double initial_inter_share = 1.0;
};

class LookaheadRateControl {
  public:
    // `types` and `complexities` per picture in coding order.
    void start(const LookaheadRateConfig& config, std::vector<PictureType> types,
               std::vector<double> complexities);
    // Constant rate, with the pictures given as the look-ahead measures them: `count` in all,
    // each added (coding order) before the window of a picture coded reaches it. A picture's
    // share of its type's mean is taken against the mean of the pictures added so far.
    void start(const LookaheadRateConfig& config, int count);
    void add_picture(PictureType type, double complexity);
    int known() const { return static_cast<int>(types_.size()); }

    // The qscale of picture `i` (coding order), the next to code. `max_bits` caps its modelled
    // size (a variable-rate ceiling's allowance; 0 for none).
    double picture_qscale(int i, double max_bits = 0.0);

    // Constant rate: when picture `i`, coded with `bits` at `qscale`, is the first of its type
    // the model learns from and took far more or fewer bits than modelled, the qscale the
    // model gives it once taught by that coding (the caller codes it again); 0 otherwise.
    double calibrated_qscale(int i, double bits, double qscale);

    // Picture `i` was coded with `bits` (from the end of the picture before) at `qscale`.
    void end_picture(int i, double bits, double qscale);

    // Constant rate: the buffer's fullness just before the next picture is removed.
    double fullness() const { return fullness_; }
    // Constant rate: most bits the next picture may take without underflowing the buffer,
    // and, over the last buffer's worth of pictures, without leaving too little for the
    // pictures after it to end the clip with the buffer where the first picture found it.
    double underflow_limit() const { return std::min(fullness_, end_limit_); }
    // Constant rate: bits of stuffing after the current picture, `bits` large, so that the
    // buffer does not overflow before the next picture is removed, and so that the last
    // picture leaves it as full as the first found it (0 when none).
    double stuffing_bits(double bits) const;
    // Constant rate: when the current picture, coded with `bits` at `qscale`, would leave
    // much stuffing behind, the finer qscale to code it again with (bits the buffer cannot
    // hold are lost, however coarse the picture); 0 otherwise.
    double filling_qscale(double bits, double qscale) const;

    double qscale_limit() const { return config_.non_linear_scale ? 112.0 : 62.0; }

  private:
    double modelled_bits(int i, double qscale) const;
    // After picture type `t` showed `observed`: the figures of the types not learnt yet.
    void teach_unlearnt_types(int t, double observed);
    double constant_rate_qscale(int i) const;
    double two_pass_qscale(int i) const;
    double end_of_clip_limit(int i) const;

    LookaheadRateConfig config_;
    double type_ratio_[3] = {1.0, 1.0, 1.0};  // I, P, B
    int count_ = 0;                           // pictures of the sequence
    std::vector<PictureType> types_;
    std::vector<double> complexities_;
    double added_sum_[3] = {0.0, 0.0, 0.0};  // complexities added per type, and how many
    int added_[3] = {0, 0, 0};
    // Per type: the complexity of the pictures from i on, divided by the spread factor
    // (two-pass), as suffix sums.
    std::vector<double> suffix_[3];
    double k_[3] = {1.0, 1.0, 1.0};
    bool learnt_[3] = {false, false, false};
    std::vector<bool> learns_;  // per picture: its size teaches the model
    double per_picture_ = 0.0;
    double fullness_ = 0.0;
    double spent_ = 0.0;
    int current_ = 0;             // the picture picture_qscale() was last asked for
    double base_ = 0.0;           // its window's qscale (constant rate)
    double previous_base_ = 0.0;  // that of the picture coded before
    double total_target_ = 0.0;
    double end_limit_ = 0.0;  // see underflow_limit(); set by picture_qscale()
    std::vector<double> type_means_ = {1.0, 1.0, 1.0};
};

// What a qscale becomes as a coded quantiser: the nearest mquant the scale offers.
int nearest_mquant(double qscale, bool non_linear_scale);

}  // namespace zentrova
