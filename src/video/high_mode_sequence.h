#pragma once

// The sequence-level decisions of High mode, around the picture coding of the encoder:
// - the look-ahead: a window of pictures ahead of the one coded is read, converted and
//   measured (SceneAnalyser), which finds the scene cuts and each picture's complexity; the
//   coding pass then takes its pictures from that window, so the source is read once;
// - the coding order bent to those cuts (CodingOrderPlanner);
// - the rate control that gives each picture its qscale (LookaheadRateControl) for constant
//   rate streams and for the second of two passes, whose first pass codes the sequence
//   at the same average rate to measure what each picture costs (the second reads the
//   source again).
//
//   HighModeSequence high;
//   high.start(config, input_config, getter, reporter, preview);
//   for (pass = 1; pass <= high.passes(); ++pass) {
//       high.start_pass(pass);   // pass 1: the input takes pictures from take_picture()
//       for (i...) { high.prepare_step(i); step = high.step(i); q = high.picture_qscale(i, ...);
//                    ... high.end_picture(i, bits, q); }
//   }

#include <memory>
#include <vector>

#include "common/reporter.h"
#include "video/core/byte_sink.h"
#include "video/frame_input.h"
#include "video/gop_structure.h"
#include "video/lookahead_rate_control.h"
#include "video/lookahead_window.h"
#include "video/scene_analysis.h"
#include "video/scene_gop_plan.h"

namespace zentrova {

struct HighModeConfig {
    PictureGeometry geometry;
    int frame_count = 0;
    int n = 12;
    int m = 3;
    int max_gop_pictures = 0;  // the target's limit (0: none)
    double frame_rate = 25.0;
    double bit_rate = 0.0;  // the constant rate, or the two-pass average
    double buffer_bits = 0.0;
    bool constant_bit_rate = true;
    bool two_pass = false;  // variable rate only
    bool non_linear_scale = false;
};

class HighModeSequence {
  public:
    // Sets up the look-ahead's reading (the preview is shown as it reads). False (with the
    // reason reported) when the input cannot be set up.
    bool start(const HighModeConfig& config, const FrameInputConfig& input_config,
               FrameGetter getter, Reporter& reporter, PreviewCallback preview = {});

    int passes() const { return config_.two_pass ? 2 : 1; }
    bool first_of_two_passes() const { return config_.two_pass && pass_ == 1; }
    // True when pictures take the rate control's qscale (constant rate, or two passes);
    // otherwise variable-rate pictures keep the job's fixed quantiser.
    bool rate_controlled() const { return config_.constant_bit_rate || config_.two_pass; }
    // The first pass takes its pictures from the look-ahead (take_picture()); a second
    // pass reads the source itself.
    bool supplies_pictures() const { return pass_ == 1; }

    void start_pass(int pass);
    // Before step i is coded (with no take_picture() running): the look-ahead has measured
    // far enough to settle its coding step and its rate control window.
    void prepare_step(int i);
    const CodingStep& step(int i) const { return steps_[static_cast<size_t>(i)]; }
    // The first pass's input: picture `display` (the pictures come in display order) moves
    // from the window into `store`, measuring further pictures first when needed.
    void take_picture(int display, FrameStore& store);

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

    // Most pictures the window holds ahead of the coding (for the memory's bound).
    int window_reach() const { return rate_span_ + config_.n + 3 * config_.m + 8; }

  private:
    // Reads and measures the next picture into the window.
    void measure_next();
    // The look-ahead complexity of planned step k (pass 1).
    double step_complexity(size_t k) const;

    HighModeConfig config_;
    std::unique_ptr<LookaheadWindow> window_;
    std::unique_ptr<SceneAnalyser> analyser_;
    SceneCutFinder cut_finder_;
    std::unique_ptr<CodingOrderPlanner> planner_;
    int cuts_checked_ = 0;              // pictures the cut finder has looked at
    std::vector<double> inter_prefix_;  // sums of the inter costs of pictures 0..d-1
    std::vector<PictureType> type_at_;  // display order; B until planned
    std::vector<CodingStep> steps_;     // coding order, as planned so far
    LookaheadRateControl rate_;
    int rate_span_ = 0;  // steps the rate control knows ahead of the coded one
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
