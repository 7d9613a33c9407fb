#include "video/core/predictive_motion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/core/macroblock_coding.h"
#include "video/core/step_search.h"
#include "video/core/visited_positions.h"
#include "video/core/vlc_tables.h"

namespace zentrova {

namespace {

// A best predicted candidate worse than this (full-sample SAD) may have missed the motion:
// a wide step search adds its result as one more candidate.
constexpr int kExploreSad = 256 * 8;
// The wide search's window (whole samples), within the vector limits.
constexpr int kExploreRangeX = 64;
constexpr int kExploreRangeY = 32;
constexpr int kDiamondSteps = 16;
// A predicted candidate this close (full-sample SAD) goes straight to the half-sample stage.
constexpr int kGoodEnoughSad = 256 * 2;

// What a skipped macroblock adds to the next address increment, about.
constexpr int kSkippedBits = 1;
// A residual whose SATD is below this many times the quantiser likely leaves no coded block:
// the SATD is about 8 times the sum of the coefficient magnitudes, so this is a mean of 0.3
// quantiser steps over the 256 luminance coefficients. (Measured: a smaller bound keeps too
// few skips at low rates, a larger one skips macroblocks the high rates should code.)
constexpr double kLikelySkippedSatdPerMquant = 600.0;

// The interpolated prediction's vectors are refined against each other when its SATD is at
// most this share of the better single direction's (beyond, it rarely wins once refined).
constexpr double kRefinedInterpolationShare = 1.1;

constexpr int kForward = 0;
constexpr int kBackward = 1;

// The smallest f_code whose range holds low..high (half samples).
int f_code_for(int low, int high) {
    int f_code = 1;
    while (f_code < 9 && (low < -16 * (1 << (f_code - 1)) || high > 16 * (1 << (f_code - 1)) - 1))
        ++f_code;
    return f_code;
}

// Sum of an 8x8 block's samples: each line read as one 64-bit word whose bytes are added
// in pairs into four 16-bit lanes (eight lines of two samples stay below 2^16).
[[maybe_unused]] int block_sum_8x8(const uint8_t* p, int lx) {
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    uint64_t lanes = 0;
    for (int r = 0; r < 8; ++r, p += lx) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    return static_cast<int>((lanes * 0x0001000100010001ull) >> 48);
}

[[maybe_unused]] constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// The rounded average of two 16x16 predictions, as the decoder forms an interpolated one.
// (Written out for SSE2: inlined into the decision loop, the plain loop is not vectorised.)
void average_rows(const uint8_t* a, const uint8_t* b, uint8_t* out, int lx) {
    for (int r = 0; r < 16; ++r, a += lx, b += lx, out += lx) {
#if defined(__SSE2__)
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_avg_epu8(x, y));
#else
        for (int c = 0; c < 16; ++c) out[c] = static_cast<uint8_t>((a[c] + b[c] + 1) >> 1);
#endif
    }
}

// What a second prediction should be for its average with `held` to match `block`:
// 2 * block - held, within the sample range (16x16).
void aim_rows(const uint8_t* block, const uint8_t* held, uint8_t* out, int lx) {
    for (int r = 0; r < 16; ++r, block += lx, held += lx, out += lx) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held));
        const __m128i c_low = _mm_unpacklo_epi8(c, zero), c_high = _mm_unpackhi_epi8(c, zero);
        const __m128i low = _mm_sub_epi16(_mm_add_epi16(c_low, c_low), _mm_unpacklo_epi8(h, zero));
        const __m128i high =
            _mm_sub_epi16(_mm_add_epi16(c_high, c_high), _mm_unpackhi_epi8(h, zero));
        // The pack saturates to 0..255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
#else
        for (int c = 0; c < 16; ++c)
            out[c] = static_cast<uint8_t>(std::clamp(2 * block[c] - held[c], 0, 255));
#endif
    }
}

}  // namespace

void PredictiveMotionEstimator::start_sequence(const PictureGeometry& g,
                                               const MotionVectorLimits& limits) {
    g_ = g;
    limits_ = limits;
    max_vector_x_ = 16 * (1 << (limits.max_horizontal_f_code - 1)) - 1;
    max_vector_y_ = 16 * (1 << (limits.max_vertical_f_code - 1)) - 1;
    // Whole-sample offsets whose double stays within -max-1 .. max.
    full_limits_ = {-((max_vector_x_ + 1) / 2), max_vector_x_ / 2, -((max_vector_y_ + 1) / 2),
                    max_vector_y_ / 2};
    const size_t count = static_cast<size_t>(g.mb_count());
    for (auto& f : found_) f.assign(count, Vector{});
    velocity_.assign(count, Velocity{});
    next_velocity_.assign(count, Velocity{});
    searched_ = std::vector<std::atomic<int>>(static_cast<size_t>(g.mb_height));
    global_ = Velocity{};
    mean_mquant_ = {0.0, 0.0, 0.0, 0.0};
    older_reference_display_ = newer_reference_display_ = 0;
}

void PredictiveMotionEstimator::begin_picture(PictureType type, int display_number,
                                              const uint8_t* current, const uint8_t* oldref,
                                              const uint8_t* newref) {
    type_ = type;
    display_ = display_number;
    if (type != PictureType::B) {
        older_reference_display_ = newer_reference_display_;
        newer_reference_display_ = display_number;
        distance_[kForward] = std::max(1, display_number - older_reference_display_);
        distance_[kBackward] = 1;
    } else {
        distance_[kForward] = std::max(1, display_number - older_reference_display_);
        distance_[kBackward] = std::max(1, newer_reference_display_ - display_number);
    }
    current_ = current;
    reference_[kForward] = oldref;
    reference_[kBackward] = newref;

    // The expected quantiser: the last one of this type, else of the nearest type.
    double mquant = mean_mquant_[coded_value(type)];
    if (mquant <= 0.0) {
        const double p_mean = mean_mquant_[coded_value(PictureType::P)];
        const double p = p_mean > 0.0 ? p_mean : mean_mquant_[coded_value(PictureType::I)];
        mquant = p > 0.0 ? (type == PictureType::B ? 1.3 * p : p) : 8.0;
    }
    lambda_ = kLambdaPerMquant * mquant;
    for (size_t n = 0; n < lambda_bits_.size(); ++n)
        lambda_bits_[n] = lambda_ * static_cast<int>(n);
    for (int d = 0; d < 2; ++d) f_codes_[static_cast<size_t>(d)] = {15, 15};
    compute_global_motion();
    if (global_.valid)
        for (int d = 0; d < 2; ++d) scaled_global_[static_cast<size_t>(d)] = scaled(global_, d);
    for (int d = 0; d < (type == PictureType::B ? 2 : 1); ++d) {
        std::vector<Vector>& out = scaled_velocity_[static_cast<size_t>(d)];
        out.resize(velocity_.size());
        for (size_t m = 0; m < velocity_.size(); ++m)
            if (velocity_[m].valid) out[m] = scaled(velocity_[m], d);
    }
    for (std::atomic<int>& row : searched_) row.store(0, std::memory_order_relaxed);
}

void PredictiveMotionEstimator::compute_global_motion() {
    std::vector<float> xs, ys;
    xs.reserve(velocity_.size());
    ys.reserve(velocity_.size());
    for (const Velocity& v : velocity_) {
        if (!v.valid) continue;
        xs.push_back(v.x);
        ys.push_back(v.y);
    }
    global_ = Velocity{};
    if (xs.empty()) return;
    const auto middle = static_cast<std::ptrdiff_t>(xs.size() / 2);
    std::nth_element(xs.begin(), xs.begin() + middle, xs.end());
    std::nth_element(ys.begin(), ys.begin() + middle, ys.end());
    global_ = {xs[static_cast<size_t>(middle)], ys[static_cast<size_t>(middle)], true};
}

PredictiveMotionEstimator::Vector PredictiveMotionEstimator::scaled(const Velocity& v,
                                                                    int direction) const {
    const float sign = direction == kForward ? 1.0f : -1.0f;
    const float d = sign * static_cast<float>(distance_[direction]);
    // Rounded half away from zero.
    auto round = [](float x) { return static_cast<int>(x + (x < 0.0f ? -0.5f : 0.5f)); };
    return {round(v.x * d), round(v.y * d)};
}

PredictiveMotionEstimator::VectorWindow PredictiveMotionEstimator::full_sample_window(int i,
                                                                                      int j) const {
    return {
        std::max(-i, full_limits_.low_x), std::min(g_.coded_width - 16 - i, full_limits_.high_x),
        std::max(-j, full_limits_.low_y), std::min(g_.coded_height - 16 - j, full_limits_.high_y)};
}

PredictiveMotionEstimator::VectorWindow PredictiveMotionEstimator::half_sample_window(int i,
                                                                                      int j) const {
    return {std::max(-2 * i, -max_vector_x_ - 1),
            std::min(2 * (g_.coded_width - 16 - i), max_vector_x_),
            std::max(-2 * j, -max_vector_y_ - 1),
            std::min(2 * (g_.coded_height - 16 - j), max_vector_y_)};
}

double PredictiveMotionEstimator::vector_cost_estimate(Vector v, Vector predictor) const {
    // About the length of a motion_code for the difference: 1 bit for none, then two more
    // per doubling.
    auto bits = [](int delta) {
        return 2 * std::bit_width(static_cast<unsigned>(std::abs(delta))) + 1;
    };
    return lambda_bits_[static_cast<size_t>(bits(v.x - predictor.x) + bits(v.y - predictor.y))];
}

PredictiveMotionEstimator::Vector PredictiveMotionEstimator::search_macroblock(const KernelTable& k,
                                                                               int direction,
                                                                               int col, int row,
                                                                               Vector left) const {
    const int lx = g_.coded_width;
    const int i = 16 * col;
    const int j = 16 * row;
    const uint8_t* block = current_ + j * lx + i;
    const uint8_t* ref = reference_[direction];
    const VectorWindow full_window = full_sample_window(i, j);
    const VectorWindow half_window = half_sample_window(i, j);

    // Full-sample stage: cost = SAD + lambda * vector bits against the left neighbour. Every
    // position is measured once.
    int best_x = 0, best_y = 0;
    double best_cost = 1e30;
    int best_sad = 0;
    // The walks mostly keep near the left neighbour's motion.
    VisitedPositions<96> visited(left.x / 2, left.y / 2);
    auto try_full = [&](int px, int py) {
        if (!visited.first_visit(px, py)) return false;
        if (!full_window.holds(px, py)) return false;
        const int sad = k.sad(ref + (j + py) * lx + i + px, block, lx, 0, 0, 16, 65536);
        const double cost = sad + vector_cost_estimate({2 * px, 2 * py}, left);
        if (cost < best_cost) {
            best_cost = cost;
            best_sad = sad;
            best_x = px;
            best_y = py;
            return true;
        }
        return false;
    };
    // Half-sample candidates enter at the full sample towards zero.
    auto try_vector = [&](Vector v) { try_full(v.x / 2, v.y / 2); };

    try_full(0, 0);
    try_vector(left);
    // The row above is searched already (search_row waits for it).
    if (row > 0) {
        const std::vector<Vector>& above = found_[direction];
        const size_t up = static_cast<size_t>((row - 1) * g_.mb_width + col);
        try_vector(above[up]);
        if (col + 1 < g_.mb_width) try_vector(above[up + 1]);
    }
    // The previous picture's motion at the macroblock, then left, right, above and below.
    const int mb_width = g_.mb_width;
    const std::vector<Vector>& scaled_motion = scaled_velocity_[static_cast<size_t>(direction)];
    auto try_motion_at = [&](int m) {
        const size_t at = static_cast<size_t>(m);
        if (velocity_[at].valid) try_vector(scaled_motion[at]);
    };
    const int here = row * mb_width + col;
    try_motion_at(here);
    if (col > 0) try_motion_at(here - 1);
    if (col + 1 < mb_width) try_motion_at(here + 1);
    if (row > 0) try_motion_at(here - mb_width);
    if (row + 1 < g_.mb_height) try_motion_at(here + mb_width);
    if (global_.valid) try_vector(scaled_global_[static_cast<size_t>(direction)]);

    auto diamond = [&] { walk_diamond(kDiamondSteps, best_x, best_y, try_full); };
    // A candidate this good leaves little for the walk to find.
    if (best_sad > kGoodEnoughSad) diamond();
    if (best_sad > kExploreSad) {
        const int sx = std::min(kExploreRangeX, (max_vector_x_ + 1) / 2 - 1);
        const int sy = std::min(kExploreRangeY, (max_vector_y_ + 1) / 2 - 1);
        const MotionSearchResult wide =
            step_search(k, ref, ref, block, lx, i, j, sx, sy, 16, g_.coded_width, g_.coded_height);
        if (try_full(wide.x / 2 - i, wide.y / 2 - j)) diamond();
    }
    // The four corners of the square are tried once around the diamond's end.
    if (best_sad > kGoodEnoughSad) {
        const int cx = best_x, cy = best_y;
        for (int dy = -1; dy <= 1; dy += 2)
            for (int dx = -1; dx <= 1; dx += 2) try_full(cx + dx, cy + dy);
    }

    // Half-sample stage around the best whole-sample vector: the four neighbours across,
    // then the one diagonal between the better horizontal and the better vertical one.
    Vector best{2 * best_x, 2 * best_y};
    double best_half_cost = best_sad + vector_cost_estimate(best, left);
    const Vector centre = best;
    auto weigh_half = [&](Vector v, int sad) {
        const double cost = sad + vector_cost_estimate(v, left);
        if (cost < best_half_cost) {
            best_half_cost = cost;
            best = v;
        }
        return cost;
    };
    auto try_half = [&](Vector v) {
        if (!half_window.holds(v)) return 1e30;
        const uint8_t* p = ref + ((2 * j + v.y) >> 1) * lx + ((2 * i + v.x) >> 1);
        return weigh_half(v, k.sad(p, block, lx, v.x & 1, v.y & 1, 16, 65536));
    };
    // Left, right, up, down: measured together when all four lie inside.
    const std::array<Vector, 4> across = half_samples_across(centre);
    double across_cost[4];
    // All four lie inside when the corners of their square do.
    if (half_window.holds(centre.x - 1, centre.y - 1) &&
        half_window.holds(centre.x + 1, centre.y + 1)) {
        int sads[4];
        k.sad_half_cross(ref + (j + best_y) * lx + i + best_x, block, lx, 16, sads);
        for (int n = 0; n < 4; ++n) across_cost[n] = weigh_half(across[n], sads[n]);
    } else {
        for (int n = 0; n < 4; ++n) across_cost[n] = try_half(across[n]);
    }
    const double left_cost = across_cost[0];
    const double right_cost = across_cost[1];
    const double up_cost = across_cost[2];
    const double down_cost = across_cost[3];
    try_half(
        {centre.x + (right_cost < left_cost ? 1 : -1), centre.y + (down_cost < up_cost ? 1 : -1)});
    return best;
}

void PredictiveMotionEstimator::search_row(const KernelTable& k, int row) {
    const int mb_width = g_.mb_width;
    const int directions = type_ == PictureType::B ? 2 : 1;
    Vector left[2] = {};
    for (int col = 0; col < mb_width; ++col) {
        // The macroblocks above and above right come first, whichever thread has that row.
        if (row > 0) {
            const int needed = std::min(col + 2, mb_width);
            std::atomic<int>& above = searched_[static_cast<size_t>(row - 1)];
            for (int seen; (seen = above.load(std::memory_order_acquire)) < needed;)
                above.wait(seen, std::memory_order_acquire);
        }
        for (int d = 0; d < directions; ++d) {
            const Vector v = search_macroblock(k, d, col, row, left[d]);
            found_[d][static_cast<size_t>(row * mb_width + col)] = v;
            left[d] = v;
        }
        std::atomic<int>& done = searched_[static_cast<size_t>(row)];
        done.store(col + 1, std::memory_order_release);
        done.notify_all();
    }
    // This picture's motion per frame, for the next picture's candidates.
    for (int col = 0; col < mb_width; ++col) {
        const size_t kk = static_cast<size_t>(row * mb_width + col);
        const Vector f = found_[kForward][kk];
        Velocity v{static_cast<float>(f.x) / static_cast<float>(distance_[kForward]),
                   static_cast<float>(f.y) / static_cast<float>(distance_[kForward]), true};
        if (type_ == PictureType::B) {
            const Vector b = found_[kBackward][kk];
            v.x = 0.5f * (v.x - static_cast<float>(b.x) / static_cast<float>(distance_[kBackward]));
            v.y = 0.5f * (v.y - static_cast<float>(b.y) / static_cast<float>(distance_[kBackward]));
        }
        next_velocity_[kk] = v;
    }
}

PredictiveMotionEstimator::FCodes PredictiveMotionEstimator::choose_f_codes() {
    const int directions = type_ == PictureType::B ? 2 : 1;
    for (int d = 0; d < directions; ++d) {
        int low[2] = {0, 0}, high[2] = {0, 0};
        for (const Vector& v : found_[d]) {
            low[0] = std::min(low[0], v.x);
            high[0] = std::max(high[0], v.x);
            low[1] = std::min(low[1], v.y);
            high[1] = std::max(high[1], v.y);
        }
        int fx = f_code_for(low[0], high[0]);
        int fy = f_code_for(low[1], high[1]);
        if (limits_.one_f_code_per_direction) fx = fy = std::max(fx, fy);
        f_codes_[static_cast<size_t>(d)] = {fx, fy};
    }
    return f_codes_;
}

void PredictiveMotionEstimator::decide_row(const KernelTable& k, int row, MacroblockInfo* mbinfo,
                                           uint8_t* luma_prediction) const {
    const int lx = g_.coded_width;
    const int j = 16 * row;
    const size_t area = static_cast<size_t>(16 * lx);
    // Predictions of one macroblock at the macroblock's own place in 16-line buffers.
    const std::unique_ptr<uint8_t[]> scratch(new uint8_t[5 * area]);  // no need to clear it
    uint8_t* forward_prediction = scratch.get();
    uint8_t* backward_prediction = forward_prediction + area;
    uint8_t* interpolated_prediction = backward_prediction + area;
    uint8_t* flat = interpolated_prediction + area;
    uint8_t* aim = flat + area;  // what a refined interpolation's moved prediction should be
    const bool b_picture = type_ == PictureType::B;
    const PictureType type = type_;
    const double lambda = lambda_;

    auto bits = [&](Vector v, Vector predictor, int d) {
        return motion_vector_component_bits(v.x - predictor.x,
                                            f_codes_[static_cast<size_t>(d)][0]) +
               motion_vector_component_bits(v.y - predictor.y, f_codes_[static_cast<size_t>(d)][1]);
    };

    auto within_f_code = [&](Vector v, int d) {
        const int fx = 16 << (f_codes_[static_cast<size_t>(d)][0] - 1);
        const int fy = 16 << (f_codes_[static_cast<size_t>(d)][1] - 1);
        return v.x >= -fx && v.x < fx && v.y >= -fy && v.y < fy;
    };

    Vector pmv[2] = {};
    int previous_directions = 0;
    for (int col = 0; col < g_.mb_width; ++col) {
        const int i = 16 * col;
        const size_t kk = static_cast<size_t>(row * g_.mb_width + col);
        MacroblockInfo& record = mbinfo[kk];
        const uint8_t* block = current_ + j * lx + i;
        const VectorWindow half_window = half_sample_window(i, j);
        auto build = [&](int d, Vector v, uint8_t* destination, int average) {
            k.make_prediction(reference_[d] + j * lx, destination, lx, 16, 16, i, 0, v.x, v.y,
                              average);
        };

        int best_type = kMbIntra;
        double best_cost = 1e30;
        Vector best_vectors[2] = {};
        int best_distortion = 0;

        const Vector f = found_[kForward][kk];
        build(kForward, f, forward_prediction, 0);
        const int satd_forward = k.satd(forward_prediction + i, block, lx);
        // In a B picture a macroblock that repeats the previous one's directions and vectors
        // is skipped when none of its blocks is coded (never the first or last of a slice):
        // when its residual is small enough for that, it counts only the bit it adds to the
        // next address increment.
        const bool may_skip =
            b_picture && col > 0 && col + 1 < g_.mb_width && previous_directions != 0;
        const double likely_skipped = kLikelySkippedSatdPerMquant * lambda / kLambdaPerMquant;
        const auto repeats_previous = [&](int mb_type, Vector vf, Vector vb) {
            return mb_type == previous_directions && (!(mb_type & kMbForward) || vf == pmv[0]) &&
                   (!(mb_type & kMbBackward) || vb == pmv[1]);
        };
        auto consider = [&](int mb_type, int distortion, int header_bits, Vector vf, Vector vb) {
            if (may_skip && distortion < likely_skipped && repeats_previous(mb_type, vf, vb))
                header_bits = kSkippedBits;
            const double cost = distortion + lambda * header_bits;
            if (cost < best_cost) {
                best_cost = cost;
                best_type = mb_type;
                best_vectors[0] = vf;
                best_vectors[1] = vb;
                best_distortion = distortion;
            }
        };
        if (!b_picture) {
            // No motion compensation first: ties go to the cheaper header and the skip.
            const int satd_zero =
                f == Vector{} ? satd_forward : k.satd(reference_[kForward] + j * lx + i, block, lx);
            consider(0, satd_zero, macroblock_type_bits(type, kMbPattern), {}, {});
            consider(
                kMbForward, satd_forward,
                macroblock_type_bits(type, kMbForward | kMbPattern) + bits(f, pmv[0], kForward), f,
                {});
        } else {
            const Vector b = found_[kBackward][kk];
            build(kBackward, b, backward_prediction, 0);
            const int satd_backward = k.satd(backward_prediction + i, block, lx);
            average_rows(forward_prediction + i, backward_prediction + i,
                         interpolated_prediction + i, lx);
            const int satd_interpolated = k.satd(interpolated_prediction + i, block, lx);
            consider(
                kMbForward, satd_forward,
                macroblock_type_bits(type, kMbForward | kMbPattern) + bits(f, pmv[0], kForward), f,
                {});
            consider(
                kMbBackward, satd_backward,
                macroblock_type_bits(type, kMbBackward | kMbPattern) + bits(b, pmv[1], kBackward),
                {}, b);
            const int interpolated_header =
                macroblock_type_bits(type, kMbForward | kMbBackward | kMbPattern);
            Vector refined[2] = {f, b};
            int refined_satd = satd_interpolated;
            double refined_cost =
                refined_satd + lambda * (bits(f, pmv[0], kForward) + bits(b, pmv[1], kBackward));
            // Moves vector `d` by half samples with the other held: SAD against what the moved
            // prediction should be for the average to match picks the best move, which then
            // stays when the SATD of the average and the vector bits say so.
            auto refine_interpolated = [&](int d) {
                const int held = 1 - d;
                const uint8_t* held_prediction =
                    held == kForward ? forward_prediction : backward_prediction;
                if (refined[held] != (held == kForward ? f : b)) {
                    build(held, refined[held], flat, 0);
                    held_prediction = flat;
                }
                aim_rows(block, held_prediction + i, aim + i, lx);
                const Vector centre = refined[d];
                int best_sad = 0;
                Vector best_move = centre;
                auto try_move = [&](int dx, int dy) {
                    const Vector v{centre.x + dx, centre.y + dy};
                    if (!half_window.holds(v) || !within_f_code(v, d)) return 1 << 30;
                    const uint8_t* p =
                        reference_[d] + ((2 * j + v.y) >> 1) * lx + ((2 * i + v.x) >> 1);
                    const int sad = k.sad(p, aim + i, lx, v.x & 1, v.y & 1, 16, 1 << 30);
                    if ((dx == 0 && dy == 0) || sad < best_sad) {
                        best_sad = sad;
                        best_move = v;
                    }
                    return sad;
                };
                try_move(0, 0);
                int left, right, up, down;
                // A whole-sample centre has its four half samples across measured together when
                // the corners of their square lie inside.
                if (!(centre.x & 1) && !(centre.y & 1) &&
                    half_window.holds(centre.x - 1, centre.y - 1) &&
                    within_f_code({centre.x - 1, centre.y - 1}, d) &&
                    half_window.holds(centre.x + 1, centre.y + 1) &&
                    within_f_code({centre.x + 1, centre.y + 1}, d)) {
                    int sads[4];
                    k.sad_half_cross(reference_[d] + (j + centre.y / 2) * lx + i + centre.x / 2,
                                     aim + i, lx, 16, sads);
                    const std::array<Vector, 4> across = half_samples_across(centre);
                    for (int n = 0; n < 4; ++n) {
                        if (sads[n] < best_sad) {
                            best_sad = sads[n];
                            best_move = across[n];
                        }
                    }
                    left = sads[0];
                    right = sads[1];
                    up = sads[2];
                    down = sads[3];
                } else {
                    left = try_move(-1, 0);
                    right = try_move(1, 0);
                    up = try_move(0, -1);
                    down = try_move(0, 1);
                }
                try_move(right < left ? 1 : -1, down < up ? 1 : -1);
                if (best_move == centre) return;
                Vector trial[2] = {refined[0], refined[1]};
                trial[d] = best_move;
                // The held vector's prediction is formed already: only the moved one is new.
                if (held_prediction == flat) {
                    build(d, best_move, flat, 1);
                } else {
                    build(d, best_move, flat, 0);
                    average_rows(flat + i, held_prediction + i, flat + i, lx);
                }
                const int satd = k.satd(flat + i, block, lx);
                const double cost = satd + lambda * (bits(trial[kForward], pmv[0], kForward) +
                                                     bits(trial[kBackward], pmv[1], kBackward));
                if (cost < refined_cost) {
                    refined_cost = cost;
                    refined_satd = satd;
                    refined[d] = best_move;
                }
            };
            // Each vector was found against its own reference alone, and the average forgives
            // other errors. Worth a look where the interpolated prediction may win and leaves
            // a residual worth coding.
            if (satd_interpolated <=
                    kRefinedInterpolationShare * std::min(satd_forward, satd_backward) &&
                satd_interpolated >= likely_skipped) {
                refine_interpolated(kForward);
                refine_interpolated(kBackward);
            }
            consider(kMbForward | kMbBackward, refined_satd,
                     interpolated_header + bits(refined[kForward], pmv[0], kForward) +
                         bits(refined[kBackward], pmv[1], kBackward),
                     refined[kForward], refined[kBackward]);
        }

        // The previous macroblock's directions and vectors: the cheapest vectors to send, and
        // in a B picture a skipped macroblock when nothing is left to code.
        if (col > 0 && previous_directions != 0) {
            const Vector vf = previous_directions & kMbForward ? pmv[0] : Vector{};
            const Vector vb = previous_directions & kMbBackward ? pmv[1] : Vector{};
            const bool found_already =
                b_picture
                    ? (!(previous_directions & kMbForward) || vf == f) &&
                          (!(previous_directions & kMbBackward) || vb == found_[kBackward][kk])
                    : vf == f;
            const bool fits = (!(previous_directions & kMbForward) || half_window.holds(vf)) &&
                              (!(previous_directions & kMbBackward) || half_window.holds(vb));
            if (!found_already && fits) {
                const bool both = (previous_directions & (kMbForward | kMbBackward)) ==
                                  (kMbForward | kMbBackward);
                if (both && vf == f) {
                    // One of the two predictions is formed already.
                    build(kBackward, vb, flat, 0);
                    average_rows(flat + i, forward_prediction + i, flat + i, lx);
                } else if (both && vb == found_[kBackward][kk]) {
                    build(kForward, vf, flat, 0);
                    average_rows(flat + i, backward_prediction + i, flat + i, lx);
                } else {
                    int average = 0;
                    if (previous_directions & kMbForward) {
                        build(kForward, vf, flat, 0);
                        average = 1;
                    }
                    if (previous_directions & kMbBackward) build(kBackward, vb, flat, average);
                }
                const int satd_previous = k.satd(flat + i, block, lx);
                int header = macroblock_type_bits(type, previous_directions | kMbPattern);
                if (previous_directions & kMbForward) header += bits(vf, pmv[0], kForward);
                if (previous_directions & kMbBackward) header += bits(vb, pmv[1], kBackward);
                consider(previous_directions, satd_previous, header, vf, vb);
            }
        }

        // Intra, the residual against each 8x8 block's mean (the DC goes separately), only
        // when its header alone does not already cost more than the best prediction.
        const double intra_header =
            lambda * (macroblock_type_bits(type, kMbIntra) + kIntraExtraBits);
        if (intra_header < best_cost) {
            for (int by = 0; by < 16; by += 8) {
                // Each block's mean in every byte of a word, the two blocks side by side: one
                // store per line.
                uint8_t* out = flat + by * lx + i;
#if defined(__SSE2__)
                // psadbw against zero sums each 8-sample half of a line: the two blocks'
                // sums in the two 64-bit lanes, whose rounded means are then spread over
                // their eight bytes.
                const __m128i zero = _mm_setzero_si128();
                __m128i sums = zero;
                for (int r = 0; r < 8; ++r)
                    sums = _mm_add_epi64(
                        sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                               block + (by + r) * lx)),
                                           zero));
                __m128i means = _mm_srli_epi64(_mm_add_epi64(sums, _mm_set1_epi64x(32)), 6);
                means = _mm_shufflehi_epi16(_mm_shufflelo_epi16(means, 0), 0);
                const __m128i line = _mm_or_si128(means, _mm_slli_epi16(means, 8));
                for (int r = 0; r < 8; ++r)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * lx), line);
#else
                uint64_t means[2];
                for (int half = 0; half < 2; ++half) {
                    const int sum = block_sum_8x8(block + by * lx + 8 * half, lx);
                    means[half] = static_cast<uint64_t>((sum + 32) >> 6) * kEveryByte;
                }
                for (int r = 0; r < 8; ++r) std::memcpy(out + r * lx, means, sizeof means);
#endif
            }
            const int satd_intra = k.satd(flat + i, block, lx);
            if (satd_intra + intra_header < best_cost) {
                best_type = kMbIntra;
                best_cost = satd_intra + intra_header;
                best_vectors[0] = best_vectors[1] = Vector{};
                best_distortion = satd_intra;
            }
        }

        if (luma_prediction) {
            // Copied from the buffer that holds it when the mode was weighed with the vectors
            // that buffer was formed with; formed anew otherwise.
            uint8_t* out = luma_prediction + j * lx + i;
            const bool forward = best_type & kMbForward;
            const bool backward = best_type & kMbBackward;
            const bool with_f = !forward || best_vectors[0] == f;
            const bool with_b = !backward || best_vectors[1] == found_[kBackward][kk];
            const uint8_t* formed = nullptr;
            if (best_type & kMbIntra) {
                for (int r = 0; r < 16; ++r) std::memset(out + r * lx, 128, 16);
            } else if (!forward && !backward) {
                formed = reference_[kForward] + j * lx + i;  // no motion compensation
            } else if (with_f && with_b) {
                formed = forward && backward ? interpolated_prediction + i
                         : forward           ? forward_prediction + i
                                             : backward_prediction + i;
            } else {
                if (forward) build(kForward, best_vectors[0], luma_prediction + j * lx, 0);
                if (backward)
                    build(kBackward, best_vectors[1], luma_prediction + j * lx, forward ? 1 : 0);
            }
            if (formed)
                for (int r = 0; r < 16; ++r) std::memcpy(out + r * lx, formed + r * lx, 16);
        }
        record.mb_type = best_type;
        record.motion_type = 2;
        record.var = best_distortion;
        for (int d = 0; d < 2; ++d) {
            record.mv[d][0] = best_vectors[d].x;
            record.mv[d][1] = best_vectors[d].y;
        }
        // The vector predictors as the coder will keep them.
        previous_directions = best_type & (kMbForward | kMbBackward);
        if (best_type == kMbIntra || (!b_picture && !(best_type & kMbForward))) {
            pmv[0] = pmv[1] = Vector{};
        } else {
            if (best_type & kMbForward) pmv[0] = best_vectors[0];
            if (best_type & kMbBackward) pmv[1] = best_vectors[1];
        }
    }
}

void PredictiveMotionEstimator::end_picture(const MacroblockInfo* mbinfo) {
    if (type_ != PictureType::I) std::swap(velocity_, next_velocity_);
    double sum = 0.0;
    const int count = g_.mb_count();
    for (int kk = 0; kk < count; ++kk) sum += mbinfo[kk].mquant;
    if (count > 0) mean_mquant_[coded_value(type_)] = sum / count;
}

}  // namespace zentrova
