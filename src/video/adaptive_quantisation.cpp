#include "video/adaptive_quantisation.h"

#include <cmath>

#include "video/lookahead_rate_control.h"
#include "video/rate_control.h"

namespace zentrova {

void set_macroblock_quantisers(const uint8_t* luma, const PictureGeometry& g, double qscale,
                               bool non_linear_scale, std::vector<double>& activities,
                               std::vector<int>& mquants) {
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
    for (size_t k = 0; k < count; ++k) {
        const double a = activities[k];
        const double factor = std::pow((2.0 * a + mean) / (a + 2.0 * mean), kActivityStrength);
        mquants[k] = nearest_mquant(qscale * factor, non_linear_scale);
    }
}

}  // namespace zentrova
