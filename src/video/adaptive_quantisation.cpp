#include "video/adaptive_quantisation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "video/core/quantise.h"

#include "video/rate_control.h"

namespace zentrova {

namespace {

// The non-linear scale's values are whole numbers up to 112: the largest not above a wish
// is the largest not above its whole part, the smallest not below it the smallest not below
// its whole part rounded up, so both are read from tables over 0..112.
struct NonLinearNeighbours {
    std::array<uint8_t, 113> below{};  // largest value <= n (the smallest value below it)
    std::array<uint8_t, 113> above{};  // smallest value >= n
    constexpr NonLinearNeighbours() {
        for (int n = 0; n <= 112; ++n) {
            int low = non_linear_mquant_table[1];
            int high = non_linear_mquant_table[31];
            for (int code = 31; code >= 1; --code)
                if (non_linear_mquant_table[static_cast<size_t>(code)] >= n)
                    high = non_linear_mquant_table[static_cast<size_t>(code)];
            for (int code = 1; code <= 31; ++code)
                if (non_linear_mquant_table[static_cast<size_t>(code)] <= n)
                    low = non_linear_mquant_table[static_cast<size_t>(code)];
            below[static_cast<size_t>(n)] = static_cast<uint8_t>(low);
            above[static_cast<size_t>(n)] = static_cast<uint8_t>(high);
        }
    }
};
constexpr NonLinearNeighbours kNonLinearNeighbours;

// A macroblock keeps the quantiser of the one before while the picture's sum of 1 / mquant
// stays within this many macroblocks' wishes of the wished sum. Choosing the nearer step each
// time alternates between the two steps around a wish, and every change costs a quantiser
// code (five bits and a longer macroblock type): a third of the coded macroblocks of the
// panned clips changed it, some 3 % of their bits. Held, the changes come in runs.
constexpr double kQuantiserHold = 6.0;

// The scale's mquant values next to `wish`: the largest not above it and the smallest not
// below it (both the end of the scale beyond its range).
int step_below(double wish, bool non_linear_scale) {
    if (!non_linear_scale) return 2 * std::clamp(static_cast<int>(std::floor(wish / 2.0)), 1, 31);
    if (!(wish >= 1.0)) return non_linear_mquant_table[1];
    if (wish >= 112.0) return non_linear_mquant_table[31];
    return kNonLinearNeighbours.below[static_cast<size_t>(wish)];
}

int step_above(double wish, bool non_linear_scale) {
    if (!non_linear_scale) return 2 * std::clamp(static_cast<int>(std::ceil(wish / 2.0)), 1, 31);
    if (!(wish <= 112.0)) return non_linear_mquant_table[31];
    if (wish <= 1.0) return non_linear_mquant_table[1];
    return kNonLinearNeighbours.above[static_cast<size_t>(std::ceil(wish))];
}

}  // namespace

void set_macroblock_quantisers(const uint8_t* luma, const PictureGeometry& g, double qscale,
                               bool non_linear_scale, double strength,
                               std::vector<double>& activities, std::vector<int>& mquants) {
    const size_t count = static_cast<size_t>(g.mb_count());
    activities.resize(count);
    mquants.resize(count);
    double sum = 0.0;
    for (int row = 0; row < g.mb_height; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            const double a = macroblock_activity(luma, g.coded_width, 16 * col, 16 * row);
            activities[static_cast<size_t>(row * g.mb_width + col)] = a;
            sum += a;
        }
    }
    const double mean = count ? sum / static_cast<double>(count) : 1.0;
    // The scale's steps are coarse at fine quantisers (2 to 3 is half as many bits again):
    // each macroblock takes the step below or above its wish so that the picture's sum of
    // 1 / mquant, which its bits follow, stays near the wished one: the step of the
    // macroblock before while that is one of the two and the sum within kQuantiserHold,
    // else the nearer one.
    // At the finest step there is nothing finer to trade coarser busy blocks for: every
    // macroblock takes it.
    const bool finest = qscale <= finest_qscale(non_linear_scale);
    double owed = 0.0;  // wished minus chosen 1 / mquant so far
    int previous = 0;   // the macroblock before's choice (0 before the first)
    for (size_t k = 0; k < count; ++k) {
        const double a = activities[k];
        double factor = std::pow((2.0 * a + mean) / (a + 2.0 * mean), strength);
        if (finest) factor = std::min(factor, 1.0);
        const double wish = qscale * factor;
        const int below = step_below(wish, non_linear_scale);
        const int above = step_above(wish, non_linear_scale);
        const double target = owed + 1.0 / wish;
        int chosen =
            std::abs(target - 1.0 / below) <= std::abs(target - 1.0 / above) ? below : above;
        if ((previous == below || previous == above) &&
            std::abs(target - 1.0 / previous) <= kQuantiserHold / wish)
            chosen = previous;
        previous = chosen;
        owed = target - 1.0 / chosen;
        mquants[k] = chosen;
    }
}

}  // namespace zentrova
