#pragma once

// The sequence-level decisions of High mode, around the picture coding of the encoder:
// - the look-ahead: before coding, every input picture is read once and measured
//   (SceneAnalyser), which finds the scene cuts and each picture's complexity;
// - the coding order bent to those cuts (plan_coding_order);
// - the rate control that gives each picture its qscale (LookaheadRateControl) for constant
//   rate streams and for the second of two passes, whose first pass codes the sequence
//   at the same average rate to measure what each picture costs.
//
//   HighModeSequence high;
//   high.analyse(config, input_config, getter, reporter, abort);
//   for (pass = 1; pass <= high.passes(); ++pass) {
//       high.start_pass(pass);
//       for (i...) { step = high.step(i); q = high.picture_qscale(i, ...); ... high.end_picture(i,
//       bits, q); }
//   }

#include <atomic>
#include <vector>

#include "common/reporter.h"
#include "video/core/byte_sink.h"
#include "video/frame_input.h"
#include "video/gop_structure.h"
#include "video/lookahead_rate_control.h"
#include "video/scene_analysis.h"

namespace zentrova {

// The progress the look-ahead reports while it reads the pictures (0 up to this).
inline constexpr int kLookAheadProgress = 10;

struct HighModeConfig {
    PictureGeometry geometry;
    int frame_count = 0;
    int n = 12;
    int m = 3;
    double frame_rate = 25.0;
    double bit_rate = 0.0;  // the constant rate, or the two-pass average
    double buffer_bits = 0.0;
    bool constant_bit_rate = true;
    bool two_pass = false;  // variable rate only
    bool non_linear_scale = false;
};

class HighModeSequence {
  public:
    // Reads and measures every input picture, then plans the coding order. False when the
    // job is aborted meanwhile.
    bool analyse(const HighModeConfig& config, const FrameInputConfig& input_config,
                 FrameGetter getter, Reporter& reporter, const std::atomic<int>& abort);

    const CodingStep& step(int i) const { return steps_[static_cast<size_t>(i)]; }
    const std::vector<int>& cuts() const { return cuts_; }
    int passes() const { return config_.two_pass ? 2 : 1; }
    bool first_of_two_passes() const { return config_.two_pass && pass_ == 1; }
    // True when pictures take the rate control's qscale (constant rate, or two passes);
    // otherwise variable-rate pictures keep the job's fixed quantiser.
    bool rate_controlled() const { return config_.constant_bit_rate || config_.two_pass; }

    void start_pass(int pass);
    double picture_qscale(int i, double max_bits) { return rate_.picture_qscale(i, max_bits); }
    void end_picture(int i, double bits, double qscale);
    double calibrated_qscale(int i, double bits, double qscale) {
        return rate_.calibrated_qscale(i, bits, qscale);
    }
    double underflow_limit() const { return rate_.underflow_limit(); }
    double stuffing_bits(double bits) const { return rate_.stuffing_bits(bits); }
    double filling_qscale(double bits, double qscale) const {
        return rate_.filling_qscale(bits, qscale);
    }

  private:
    HighModeConfig config_;
    std::vector<PictureCost> costs_;  // display order
    std::vector<int> cuts_;
    std::vector<CodingStep> steps_;
    LookaheadRateControl rate_;
    int pass_ = 1;
    std::vector<double> first_pass_complexity_;  // coding order: bits * qscale
};

// Where the first of two passes writes: nowhere.
class DiscardByteSink final : public ByteSink {
  public:
    bool write(const uint8_t*, size_t) override { return true; }
    bool close() override { return true; }
};

}  // namespace zentrova
