#include "video/lookahead_rate_control.h"

#include <algorithm>
#include <cmath>

#include "video/core/quantise.h"

namespace zentrova {

namespace {

// qscale of P and B pictures against I pictures: references are worth more bits, since the
// pictures predicted from them inherit their quality. Constant-rate streams measured better
// on natural clips at 1 : 1.4 : 2 than at 1 : 1.3 : 1.7 (SSIM higher everywhere, PSNR within
// 0.03 dB); two passes keep 1 : 1.3 : 1.7, with which their second pass meets the average
// on short clips too.
constexpr double kTypeRatio[3] = {1.0, 1.4, 2.0};
constexpr double kTwoPassTypeRatio[3] = {1.0, 1.3, 1.7};
// One-pass constant rate: the B pictures' ratio follows the I pictures' qscale, from the
// last picture's window on (kTypeRatio's until then). Where quantisers are fine enough to keep
// the film grain of the references, coarser B pictures lose it and the grain is most of
// their error: natural clips measured best near 1.8 at an I qscale of 2, 2.0 at 2.7, and 2.4
// from 3.5 on, where the grain is gone from every picture and B bits buy little.
constexpr double kBRatioAtPivot = 2.0;
constexpr double kBRatioPivotQscale = 2.7;
constexpr double kBRatioSlope = 0.8;
constexpr double kLeastBRatio = 1.8;
constexpr double kMostBRatio = 2.4;
// Two passes: how much coarser complex pictures are quantised, as a power of their
// complexity against the mean of their type (0 would be one quantiser for all).
constexpr double kSpreadPower = 0.2;
// The least complexity a picture counts with, and the least one the model learns from, as
// parts of its type's mean.
constexpr double kLeastShare = 0.05;
constexpr double kLeastLearningShare = 0.2;
// How far the first picture of a type may miss the model before it is coded again.
constexpr double kCalibrationTolerance = 1.4;
// How much each coded picture moves its type's figure: the figure drifts with the
// quantiser (headers and vectors do not shrink with it), so recent pictures count most.
constexpr double kLearningWeight = 0.6;
// How far the constant-rate window's qscale may move from one picture to the next.
constexpr double kBaseStep = 1.25;
// Constant rate: where the window's spending aims to leave the buffer. At the end of the
// clip that is where the first picture found it (seven eighths full), so the clip as a whole
// keeps the rate; in the middle somewhat lower, so that easy pictures can save for a hard
// scene ahead: by a part of the buffer or of one second's bits, whichever is less (a
// buffer of many seconds is no reason to spend them at the start).
constexpr double kStartLevel = 7.0 / 8.0;
constexpr double kWorkingDip = 0.25;
constexpr double kUnderflowMargin = 0.1;
// Room left below the top of the buffer for the headers the stuffing comes before.
constexpr double kStuffingRoom = 1024.0;
// Constant rate, over the last buffer's worth of pictures: the part of their modelled bits
// each picture's limit keeps for the pictures after it. Less than all of it, so that the
// model's error falls mostly on the last pictures instead of squeezing every one of them;
// the last picture's limit is exact.
constexpr double kEndReserve = 0.5;
// Constant rate: stuffing worth coding a picture again for, as a part of its bits, and how
// much finer that coding may be at most. Bits follow 1 / qscale only roughly (headers and
// vectors stay), so the second coding still leaves some stuffing rather than underflowing.
constexpr double kStuffingWorthRecoding = 0.1;
constexpr double kMostRefinement = 3.0;

int type_index(PictureType type) {
    return std::clamp(static_cast<int>(coded_value(type)), 1, 3) - 1;
}

double b_picture_ratio(double i_qscale) {
    return std::clamp(kBRatioAtPivot + kBRatioSlope * (i_qscale - kBRatioPivotQscale), kLeastBRatio,
                      kMostBRatio);
}

}  // namespace

int nearest_mquant(double qscale, bool non_linear_scale) {
    if (non_linear_scale) {
        const int m = std::clamp(static_cast<int>(std::lround(qscale)), 1, 112);
        return non_linear_mquant_table[map_non_linear_mquant[static_cast<size_t>(m)]];
    }
    const int code = std::clamp(static_cast<int>(std::lround(qscale / 2.0)), 1, 31);
    return 2 * code;
}

void LookaheadRateControl::start(const LookaheadRateConfig& config, std::vector<PictureType> types,
                                 std::vector<double> complexities) {
    start(config, static_cast<int>(types.size()));
    types_ = std::move(types);
    complexities_ = std::move(complexities);
    for (double& c : complexities_) c = std::max(c, 1.0);
    const size_t count = types_.size();

    // Mean complexity per type.
    double sum[3] = {0, 0, 0};
    int pictures[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        sum[type_index(types_[i])] += complexities_[i];
        ++pictures[type_index(types_[i])];
    }
    for (int t = 0; t < 3; ++t)
        type_means_[static_cast<size_t>(t)] = pictures[t] ? sum[t] / pictures[t] : 1.0;
    // A picture that repeats the one before costs hardly anything to predict, yet its
    // headers and skipped macroblocks still take bits: such pictures count as a small part
    // of their type's mean, and teach the model nothing.
    learns_.assign(count, true);
    for (size_t i = 0; i < count; ++i) {
        const double mean = type_means_[static_cast<size_t>(type_index(types_[i]))];
        learns_[i] = complexities_[i] >= kLeastLearningShare * mean;
        complexities_[i] = std::max(complexities_[i], kLeastShare * mean);
    }
    // Two passes: each picture's share of its type's bits, with its spread factor.
    for (int t = 0; t < 3; ++t) {
        const double mean = type_means_[static_cast<size_t>(t)];
        suffix_[t].assign(count + 1, 0.0);
        for (size_t i = count; i-- > 0;) {
            double share = 0.0;
            if (type_index(types_[i]) == t)
                share = complexities_[i] / std::pow(complexities_[i] / mean, kSpreadPower);
            suffix_[t][i] = suffix_[t][i + 1] + share;
        }
    }
}

void LookaheadRateControl::start(const LookaheadRateConfig& config, int count) {
    config_ = config;
    const double* ratio = config.two_pass ? kTwoPassTypeRatio : kTypeRatio;
    std::copy(ratio, ratio + 3, type_ratio_);
    count_ = count;
    types_.clear();
    complexities_.clear();
    learns_.clear();
    types_.reserve(static_cast<size_t>(count));
    complexities_.reserve(static_cast<size_t>(count));
    per_picture_ = config.bit_rate / config.frame_rate;
    fullness_ = std::floor(config.buffer_bits * kStartLevel);
    spent_ = 0.0;
    base_ = previous_base_ = 0.0;
    end_limit_ = 1e300;
    total_target_ = per_picture_ * static_cast<double>(count);
    for (int t = 0; t < 3; ++t) {
        k_[t] = config.initial_k * (t == 0 ? 1.0 : config.initial_inter_share);
        learnt_[t] = false;
        added_sum_[t] = 0.0;
        added_[t] = 0;
        suffix_[t].clear();
    }
    type_means_ = {1.0, 1.0, 1.0};
}

void LookaheadRateControl::add_picture(PictureType type, double complexity) {
    const int t = type_index(type);
    const double c = std::max(complexity, 1.0);
    added_sum_[t] += c;
    ++added_[t];
    const double mean = added_sum_[t] / added_[t];
    type_means_[static_cast<size_t>(t)] = mean;
    types_.push_back(type);
    learns_.push_back(c >= kLeastLearningShare * mean);
    complexities_.push_back(std::max(c, kLeastShare * mean));
}

double LookaheadRateControl::modelled_bits(int i, double qscale) const {
    const int t = type_index(types_[static_cast<size_t>(i)]);
    return k_[t] * complexities_[static_cast<size_t>(i)] / qscale;
}

double LookaheadRateControl::constant_rate_qscale(int i) const {
    const int count = count_;
    const int end = std::min(count, i + std::max(config_.window, 1));
    const double buffer = config_.buffer_bits;
    const double start_level = std::floor(kStartLevel * buffer);
    const double level =
        end == count ? start_level : start_level - kWorkingDip * std::min(buffer, config_.bit_rate);
    double target = (end - i) * per_picture_ + (fullness_ - level);
    target = std::max(target, 0.25 * (end - i) * per_picture_);
    double weighted = 0.0;
    for (int j = i; j < end; ++j)
        weighted += modelled_bits(j, type_ratio_[type_index(types_[static_cast<size_t>(j)])]);
    double q = std::max(weighted / target, 1.0);
    // Coarser until the modelled buffer stays above the margin after every removal; else
    // finer while it would overflow (bits that would only be stuffed away). Both only over
    // the pictures a full buffer lasts: what this picture saves is lost to stuffing once the
    // buffer is full, so a hard scene further on is no reason to code this one coarser.
    const double lowest = finest_qscale(config_.non_linear_scale);
    const int reach = static_cast<int>(std::ceil(buffer / std::max(per_picture_, 1.0)));
    const int horizon = std::min(end, i + std::max(1, reach));
    bool raised = false;
    for (int attempt = 0; attempt < 60; ++attempt) {
        double f = fullness_;
        bool underflow = false, overflow = false;
        for (int j = i; j < horizon && !underflow; ++j) {
            const double bits =
                modelled_bits(j, q * type_ratio_[type_index(types_[static_cast<size_t>(j)])]);
            if (f > buffer - kStuffingRoom) overflow = true;
            if (f - bits < kUnderflowMargin * buffer) underflow = true;
            f = std::min(f - bits + per_picture_, buffer);
        }
        if (underflow && q < qscale_limit()) {
            q *= 1.06;
            raised = true;
        } else if (overflow && !underflow && !raised && q > lowest / type_ratio_[2]) {
            // (below the finest step, so that B pictures reach it too)
            q /= 1.06;
        } else {
            break;
        }
    }
    return q;
}

double LookaheadRateControl::two_pass_qscale(int i) const {
    const double left = static_cast<double>(count_) - i;
    const double remaining = std::max(total_target_ - spent_, 0.25 * left * per_picture_);
    double weighted = 0.0;
    for (int t = 0; t < 3; ++t)
        weighted += k_[t] * suffix_[t][static_cast<size_t>(i)] / type_ratio_[t];
    // Below the finest step when the budget allows, so that B pictures reach it too.
    const double lowest = finest_qscale(config_.non_linear_scale);
    return std::max(weighted / remaining, lowest / type_ratio_[2]);
}

double LookaheadRateControl::end_of_clip_limit(int i) const {
    constexpr double kNoLimit = 1e300;
    if (!config_.constant_bit_rate) return kNoLimit;
    const int count = count_;
    const int reach =
        static_cast<int>(std::ceil(config_.buffer_bits / std::max(per_picture_, 1.0)));
    if (i + reach < count) return kNoLimit;
    // After the last picture the buffer holds f + (count - i) * per_picture - (the bits of
    // pictures i..count-1); it should hold the start level.
    double rest = 0.0;
    for (int j = i + 1; j < count; ++j)
        rest += modelled_bits(j, base_ * type_ratio_[type_index(types_[static_cast<size_t>(j)])]);
    const double start_level = std::floor(kStartLevel * config_.buffer_bits);
    return std::max(fullness_ + (count - i) * per_picture_ - start_level - kEndReserve * rest, 0.0);
}

double LookaheadRateControl::picture_qscale(int i, double max_bits) {
    const size_t n = static_cast<size_t>(i);
    const int t = type_index(types_[n]);
    current_ = i;
    // The base qscale moves gradually: near the end of the clip the window (or what is left
    // of two passes' budget) spans only a few pictures, whose model is too uncertain for a
    // leap.
    if (config_.constant_bit_rate && !config_.two_pass && previous_base_ > 0.0)
        type_ratio_[2] = b_picture_ratio(previous_base_);
    double base = config_.constant_bit_rate ? constant_rate_qscale(i) : two_pass_qscale(i);
    if (previous_base_ > 0.0)
        base = std::clamp(base, previous_base_ / kBaseStep, previous_base_ * kBaseStep);
    base_ = base;
    end_limit_ = end_of_clip_limit(i);
    double q;
    if (config_.constant_bit_rate) {
        q = base * type_ratio_[t];
        // This picture's own limit, with a little room for the model's error.
        const double limit = std::min((1.0 - kUnderflowMargin) * fullness_, end_limit_);
        if (modelled_bits(i, q) > limit) q = k_[t] * complexities_[n] / std::max(limit, 1.0);
    } else {
        const double spread =
            std::pow(complexities_[n] / type_means_[static_cast<size_t>(t)], kSpreadPower);
        q = base * type_ratio_[t] * spread;
        if (max_bits > 0.0 && modelled_bits(i, q) > 0.9 * max_bits)
            q = k_[t] * complexities_[n] / (0.9 * max_bits);
    }
    const double lowest = finest_qscale(config_.non_linear_scale);
    return std::clamp(q, lowest, qscale_limit());
}

void LookaheadRateControl::teach_unlearnt_types(int t, double observed) {
    // Types not seen yet start from this one's figure, as intra or inter.
    const double share = config_.initial_inter_share;
    const double intra = t == 0 ? observed : observed / share;
    for (int u = 0; u < 3; ++u)
        if (!learnt_[u] && u != t) k_[u] = u == 0 ? intra : intra * share;
    if (!learnt_[t]) k_[t] = observed;
}

double LookaheadRateControl::calibrated_qscale(int i, double bits, double qscale) {
    const size_t n = static_cast<size_t>(i);
    const int t = type_index(types_[n]);
    if (!config_.constant_bit_rate || learnt_[t] || !learns_[n]) return 0.0;
    const double observed = bits * qscale / complexities_[n];
    const double ratio = observed / k_[t];
    if (ratio > 1.0 / kCalibrationTolerance && ratio < kCalibrationTolerance) return 0.0;
    teach_unlearnt_types(t, observed);
    return picture_qscale(i);
}

void LookaheadRateControl::end_picture(int i, double bits, double qscale) {
    const size_t n = static_cast<size_t>(i);
    const int t = type_index(types_[n]);
    const double observed = bits * qscale / complexities_[n];
    if (!learns_[n]) {
        // Nothing to learn.
    } else if (learnt_[t]) {
        k_[t] = (1.0 - kLearningWeight) * k_[t] + kLearningWeight * observed;
    } else {
        k_[t] = observed;
        learnt_[t] = true;
        teach_unlearnt_types(t, observed);
    }
    spent_ += bits;
    if (config_.constant_bit_rate) fullness_ = fullness_ - bits + per_picture_;
    previous_base_ = base_;
}

double LookaheadRateControl::stuffing_bits(double bits) const {
    if (!config_.constant_bit_rate) return 0.0;
    const double next = fullness_ - bits + per_picture_;
    // The last picture leaves the buffer where the first found it: the clip keeps the rate
    // even where its pictures are too simple to use it.
    const bool last = current_ + 1 >= count_;
    const double top =
        last ? std::floor(kStartLevel * config_.buffer_bits) : config_.buffer_bits - kStuffingRoom;
    const double excess = next - top;
    return excess > 0.0 ? excess : 0.0;
}

double LookaheadRateControl::filling_qscale(double bits, double qscale) const {
    const double stuffing = stuffing_bits(bits);
    const double lowest = finest_qscale(config_.non_linear_scale);
    if (stuffing <= kStuffingWorthRecoding * bits || qscale <= lowest) return 0.0;
    return std::max({qscale * bits / (bits + stuffing), qscale / kMostRefinement, lowest});
}

}  // namespace zentrova
