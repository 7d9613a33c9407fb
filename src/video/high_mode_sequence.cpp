#include "video/high_mode_sequence.h"

#include <algorithm>

#include "video/scene_analysis.h"
#include "video/scene_gop_plan.h"

namespace zentrova {

namespace {

// Bits per unit of look-ahead cost at qscale 1 before any picture is coded: a middle
// figure of what the model learns on natural pictures.
constexpr double kInitialCostFactor = 4.0;

}  // namespace

bool HighModeSequence::analyse(const HighModeConfig& config, const FrameInputConfig& input_config,
                               FrameGetter getter, Reporter& reporter,
                               const std::atomic<int>& abort) {
    config_ = config;
    FrameInputConfig quiet = input_config;
    quiet.preview_width = quiet.preview_height = 0;
    quiet.luma_only = true;
    FrameInput input(reporter);
    if (!input.configure(quiet, std::move(getter))) return false;
    // Two stores are enough: a repeated source frame is copied from the one before.
    InputRing ring;
    ring[0].allocate(config.geometry);
    ring[1].allocate(config.geometry);
    input.start_sequence();
    SceneAnalyser analyser(config.geometry);
    for (int picture = 0; picture < config.frame_count; ++picture) {
        if (abort.load(std::memory_order_relaxed) == 1) return false;
        if (picture % 32 == 0) reporter.progress(picture * kLookAheadProgress / config.frame_count);
        const int store = picture & 1;
        input.fetch(ring, store, store ^ 1, picture);
        analyser.add_picture(ring[static_cast<size_t>(store)].planes[0].data());
    }
    costs_ = analyser.costs();
    cuts_ = find_scene_cuts(costs_);
    steps_ = plan_coding_order(config.frame_count, config.n, config.m, cuts_);
    return true;
}

void HighModeSequence::start_pass(int pass) {
    pass_ = pass;
    std::vector<PictureType> types(steps_.size());
    std::vector<double> complexities(steps_.size());
    // The look-ahead measures each picture against the one shown before it; a picture
    // predicted from further away meets the changes of every picture between. So a P
    // picture counts the inter costs since its reference, a B picture the mean of those
    // towards its two (it may not find the better one everywhere); never more than its
    // intra cost.
    std::vector<PictureType> type_at(costs_.size(), PictureType::B);
    for (const CodingStep& s : steps_)
        type_at[static_cast<size_t>(s.display_number)] = s.picture_coding_type;
    std::vector<double> since(costs_.size() + 1, 0.0);  // prefix sums of inter costs
    for (size_t d = 0; d < costs_.size(); ++d) since[d + 1] = since[d] + costs_[d].inter;
    const auto inter_between = [&](int from, int to) {  // the changes of pictures from+1..to
        return since[static_cast<size_t>(to) + 1] - since[static_cast<size_t>(from) + 1];
    };
    for (size_t i = 0; i < steps_.size(); ++i) {
        const CodingStep& s = steps_[i];
        types[i] = s.picture_coding_type;
        if (pass == 2) {
            complexities[i] = first_pass_complexity_[i];
            continue;
        }
        const int d = s.display_number;
        const PictureCost& c = costs_[static_cast<size_t>(d)];
        int before = d - 1, after = d + 1;
        while (before > 0 && type_at[static_cast<size_t>(before)] == PictureType::B) --before;
        while (after + 1 < static_cast<int>(costs_.size()) &&
               type_at[static_cast<size_t>(after)] == PictureType::B)
            ++after;
        double inter = c.inter;
        if (s.picture_coding_type == PictureType::P && before >= 0)
            inter = inter_between(before, d);
        if (s.picture_coding_type == PictureType::B && before >= 0 &&
            after < static_cast<int>(costs_.size()))
            inter = 0.5 * (inter_between(before, d) + inter_between(d, after));
        complexities[i] =
            s.picture_coding_type == PictureType::I ? c.intra : std::min(inter, c.intra);
    }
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
    if (pass == 1) first_pass_complexity_.assign(steps_.size(), 1.0);
    rate_.start(rc, std::move(types), std::move(complexities));
}

void HighModeSequence::end_picture(int i, double bits, double qscale) {
    if (first_of_two_passes()) first_pass_complexity_[static_cast<size_t>(i)] = bits * qscale;
    rate_.end_picture(i, bits, qscale);
}

}  // namespace zentrova
