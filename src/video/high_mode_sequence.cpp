#include "video/high_mode_sequence.h"

#include <algorithm>
#include <cmath>

namespace zentrova {

namespace {

// Bits per unit of look-ahead cost at qscale 1 before any picture is coded: a middle
// figure of what the model learns on natural pictures.
constexpr double kInitialCostFactor = 4.0;
// The figure of P and B pictures against that: measured 0.33 on the panned photos, 0.5 to 1
// on the six-shot sequences.
constexpr double kInitialInterShare = 0.5;

}  // namespace

bool HighModeSequence::start(const HighModeConfig& config, const FrameInputConfig& input_config,
                             FrameGetter getter, Reporter& reporter, PreviewCallback preview) {
    config_ = config;
    window_ = std::make_unique<LookaheadWindow>(reporter);
    if (!window_->configure(input_config, std::move(getter), std::move(preview))) return false;
    analyser_ = std::make_unique<SceneAnalyser>(config.geometry);
    cut_finder_ = SceneCutFinder{};
    planner_ = std::make_unique<CodingOrderPlanner>(config.frame_count, config.n, config.m,
                                                    config.max_gop_pictures);
    cuts_checked_ = 0;
    inter_prefix_.assign(1, 0.0);
    type_at_.assign(static_cast<size_t>(std::max(config.frame_count, 0)), PictureType::B);
    steps_.clear();
    pass_ = 1;
    return true;
}

void HighModeSequence::measure_next() {
    const FrameStore& picture = window_->read_next();
    analyser_->add_picture(picture.planes[0].data());
    inter_prefix_.push_back(inter_prefix_.back() + analyser_->costs().back().inter);
}

void HighModeSequence::take_picture(int display, FrameStore& store) {
    while (window_->read_count() <= display) measure_next();
    window_->take(display, store);
}

double HighModeSequence::step_complexity(size_t k) const {
    // The look-ahead measures each picture against the one shown before it; a picture
    // predicted from further away meets the changes of every picture between. So a P
    // picture counts the inter costs since its reference, a B picture the mean of those
    // towards its two (it may not find the better one everywhere); never more than its
    // intra cost.
    const int count = config_.frame_count;
    const auto inter_between = [&](int from, int to) {  // the changes of pictures from+1..to
        return inter_prefix_[static_cast<size_t>(to) + 1] -
               inter_prefix_[static_cast<size_t>(from) + 1];
    };
    const CodingStep& s = steps_[k];
    const int d = s.display_number;
    const PictureCost& c = analyser_->costs()[static_cast<size_t>(d)];
    int before = d - 1, after = d + 1;
    while (before > 0 && type_at_[static_cast<size_t>(before)] == PictureType::B) --before;
    while (after + 1 < count && type_at_[static_cast<size_t>(after)] == PictureType::B) ++after;
    double inter = c.inter;
    if (s.picture_coding_type == PictureType::P && before >= 0) inter = inter_between(before, d);
    if (s.picture_coding_type == PictureType::B && before >= 0 && after < count)
        inter = 0.5 * (inter_between(before, d) + inter_between(d, after));
    return s.picture_coding_type == PictureType::I ? c.intra : std::min(inter, c.intra);
}

void HighModeSequence::prepare_step(int i) {
    if (pass_ != 1) return;
    const int count = config_.frame_count;
    const int need = std::min(count, i + rate_span_);
    while (rate_.known() < need) {
        const size_t k = static_cast<size_t>(rate_.known());
        if (k < steps_.size()) {
            rate_.add_picture(steps_[k].picture_coding_type, step_complexity(k));
            continue;
        }
        // More steps: the next picture is measured and looked at for a cut.
        if (cuts_checked_ < count) {
            while (static_cast<int>(analyser_->costs().size()) <= cuts_checked_) measure_next();
            if (cut_finder_.starts_scene(analyser_->costs(), static_cast<size_t>(cuts_checked_)))
                planner_->add_cut(cuts_checked_);
            ++cuts_checked_;
        }
        const size_t planned = steps_.size();
        planner_->plan(cuts_checked_, steps_);
        for (size_t s = planned; s < steps_.size(); ++s)
            type_at_[static_cast<size_t>(steps_[s].display_number)] = steps_[s].picture_coding_type;
    }
}

void HighModeSequence::start_pass(int pass) {
    pass_ = pass;
    LookaheadRateConfig rc;
    rc.bit_rate = config_.bit_rate;
    rc.frame_rate = config_.frame_rate;
    rc.buffer_bits = config_.buffer_bits;
    // The first of two passes runs as a constant-rate encode at the average rate.
    rc.constant_bit_rate = pass == 1;
    rc.two_pass = config_.two_pass;
    rc.non_linear_scale = config_.non_linear_scale;
    rc.window = std::max(2 * config_.n, static_cast<int>(2.0 * config_.frame_rate + 0.5));
    rc.initial_k = pass == 2 ? 1.0 : kInitialCostFactor;
    rc.initial_inter_share = pass == 2 ? 1.0 : kInitialInterShare;
    if (pass == 2) {
        // Every step and its first-pass cost is known: the look-ahead's pictures are done with.
        window_.reset();
        std::vector<PictureType> types(steps_.size());
        for (size_t k = 0; k < steps_.size(); ++k) types[k] = steps_[k].picture_coding_type;
        rate_.start(rc, std::move(types), first_pass_complexity_);
        return;
    }
    // The rate control's window, and the pictures a full buffer lasts (its underflow check
    // and the end of the clip look that far).
    const double per_picture = std::max(rc.bit_rate / rc.frame_rate, 1.0);
    const int reach = static_cast<int>(std::ceil(rc.buffer_bits / per_picture));
    rate_span_ = rate_controlled() ? std::max(rc.window, reach) + 1 : 1;
    first_pass_complexity_.assign(static_cast<size_t>(std::max(config_.frame_count, 0)), 1.0);
    rate_.start(rc, config_.frame_count);
}

void HighModeSequence::end_picture(int i, double bits, double qscale) {
    if (first_of_two_passes()) first_pass_complexity_[static_cast<size_t>(i)] = bits * qscale;
    rate_.end_picture(i, bits, qscale);
}

}  // namespace zentrova
