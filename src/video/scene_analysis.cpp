#include "video/scene_analysis.h"

#include <algorithm>

#include "video/scene_block_costs.h"

namespace zentrova {

namespace {

using scene::block_deviation;
using scene::block_sad;
using scene::kBlock;
using scene::least_half_sample_sad;
constexpr int kRange = 24;  // largest vector component on the half-size picture
constexpr int kRefineSteps = 12;

}  // namespace

SceneAnalyser::SceneAnalyser(const PictureGeometry& g)
    : width_(g.coded_width),
      height_(g.coded_height),
      half_width_(g.coded_width / 2),
      half_height_(g.coded_height / 2),
      blocks_x_(g.coded_width / 2 / kBlock),
      blocks_y_(g.coded_height / 2 / kBlock) {
    current_.assign(static_cast<size_t>(half_width_) * static_cast<size_t>(half_height_), 0);
    previous_ = current_;
    vectors_.assign(static_cast<size_t>(blocks_x_) * static_cast<size_t>(blocks_y_) * 2, 0);
    previous_vectors_ = vectors_;
}

void SceneAnalyser::downscale(const uint8_t* luma, std::vector<uint8_t>& half) const {
    for (int y = 0; y < half_height_; ++y) {
        const uint8_t* a = luma + static_cast<size_t>(2 * y) * static_cast<size_t>(width_);
        const uint8_t* b = a + width_;
        uint8_t* out = half.data() + static_cast<size_t>(y) * static_cast<size_t>(half_width_);
        scene::downscale_row(a, b, out, half_width_);
    }
}

void SceneAnalyser::add_picture(const uint8_t* luma) {
    downscale(luma, current_);
    const bool first = costs_.empty();
    const int stride = half_width_;
    PictureCost cost;
    for (int by = 0; by < blocks_y_; ++by) {
        for (int bx = 0; bx < blocks_x_; ++bx) {
            const int x0 = bx * kBlock;
            const int y0 = by * kBlock;
            const uint8_t* block = current_.data() + y0 * stride + x0;
            const int intra = block_deviation(block, stride);
            cost.intra += intra;
            const size_t v = 2 * static_cast<size_t>(by * blocks_x_ + bx);
            if (first) {
                cost.inter += intra;
                vectors_[v] = vectors_[v + 1] = 0;
                continue;
            }
            // Candidates: zero, this block's vector in the previous picture, the left and
            // upper neighbours' vectors; then a small cross search around the best.
            // Vectors within the range that keep the block inside the picture.
            const int low_x = std::max(-kRange, -x0);
            const int high_x = std::min(kRange, half_width_ - kBlock - x0);
            const int low_y = std::max(-kRange, -y0);
            const int high_y = std::min(kRange, half_height_ - kBlock - y0);
            const auto sad_at = [&](int dx, int dy) {
                if (dx < low_x || dx > high_x || dy < low_y || dy > high_y) return 1 << 30;
                return block_sad(block, previous_.data() + (y0 + dy) * stride + x0 + dx, stride);
            };
            int best_x = 0, best_y = 0;
            int best = sad_at(0, 0);
            const auto consider = [&](int dx, int dy) {
                const int d = sad_at(dx, dy);
                if (d < best) {
                    best = d;
                    best_x = dx;
                    best_y = dy;
                }
            };
            // Only a strictly smaller distance moves the best vector, so a vector measured
            // before is never measured again: repeated candidates, and the centre a step
            // came from.
            int seen[3][2];
            int seen_count = 0;
            const auto consider_once = [&](int dx, int dy) {
                if (dx == 0 && dy == 0) return;
                for (int n = 0; n < seen_count; ++n)
                    if (seen[n][0] == dx && seen[n][1] == dy) return;
                seen[seen_count][0] = dx;
                seen[seen_count][1] = dy;
                ++seen_count;
                consider(dx, dy);
            };
            consider_once(previous_vectors_[v], previous_vectors_[v + 1]);
            if (bx > 0) consider_once(vectors_[v - 2], vectors_[v - 1]);
            if (by > 0) {
                const size_t up = v - 2 * static_cast<size_t>(blocks_x_);
                consider_once(vectors_[up], vectors_[up + 1]);
            }
            int came_x = 0, came_y = 0;  // the step that led to the centre
            for (int step = 0; step < kRefineSteps; ++step) {
                const int cx = best_x, cy = best_y;
                if (came_x != -1) consider(cx + 1, cy);
                if (came_x != 1) consider(cx - 1, cy);
                if (came_y != -1) consider(cx, cy + 1);
                if (came_y != 1) consider(cx, cy - 1);
                if (cx == best_x && cy == best_y) break;
                came_x = best_x - cx;
                came_y = best_y - cy;
            }
            // Half-sample positions around the best whole one (the half-size picture's
            // half samples are the coded picture's whole ones).
            best = least_half_sample_sad(block, previous_.data(), stride, x0 + best_x, y0 + best_y,
                                         half_width_, half_height_, best);
            vectors_[v] = static_cast<int16_t>(best_x);
            vectors_[v + 1] = static_cast<int16_t>(best_y);
            cost.inter += std::min(best, intra);
        }
    }
    costs_.push_back(cost);
    std::swap(current_, previous_);
    std::swap(vectors_, previous_vectors_);
}

bool SceneCutFinder::starts_scene(const std::vector<PictureCost>& costs, size_t n) {
    if (n == 0) return false;
    // How much of a picture's intra cost its prediction from the picture before leaves.
    const auto ratio = [&](size_t k) { return costs[k].inter / std::max(costs[k].intra, 1.0); };
    constexpr size_t kHistory = 4;
    constexpr double kTypicalRatio = 0.55;
    const double r = ratio(n);
    // The mean ratio of the last few pictures of the current scene (0 right after a cut).
    const size_t from = std::max(scene_start_ + 1, n > kHistory ? n - kHistory : size_t{1});
    double before = 0.0;
    for (size_t k = from; k < n; ++k) before += ratio(k);
    // Right after a cut there is nothing to compare with: a typical ratio of moving
    // pictures stands in.
    before = n > from ? before / static_cast<double>(n - from) : kTypicalRatio;
    if (r > 0.6 && r - before > 0.3) {
        scene_start_ = n;
        return true;
    }
    return false;
}

std::vector<int> find_scene_cuts(const std::vector<PictureCost>& costs) {
    SceneCutFinder finder;
    std::vector<int> cuts;
    for (size_t n = 0; n < costs.size(); ++n)
        if (finder.starts_scene(costs, n)) cuts.push_back(static_cast<int>(n));
    return cuts;
}

}  // namespace zentrova
