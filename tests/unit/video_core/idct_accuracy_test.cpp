// Accuracy of both inverse transforms against a double-precision inverse DCT, measured the
// way IEEE 1180-1990 prescribes: random 8x8 sample blocks in three ranges and both signs,
// transformed exactly, rounded and limited to -2048..2047, then inverse transformed by the
// kernel and by the exact transform (both outputs limited to -256..255).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>

#include "video/core/dct.h"
#include "video/core/kernels.h"

namespace zentrova {
namespace {

struct Accuracy {
    int peak_error = 0;
    double worst_position_mse = 0;  // largest mean square error of one position
    double overall_mse = 0;
    double worst_position_mean = 0;  // largest |mean error| of one position
    double overall_mean = 0;
};

using Basis = std::array<std::array<double, 8>, 8>;

const Basis& basis() {
    static const Basis table = [] {
        Basis b{};
        const double pi = std::acos(-1.0);
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                b[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * pi / 16.0);
        return b;
    }();
    return table;
}

// Separable exact transform: forward uses the basis, inverse its transpose.
void exact_transform(const double in[64], double out[64], bool inverse) {
    const Basis& b = basis();
    auto m = [&](int k, int n) { return inverse ? b[n][k] : b[k][n]; };
    double rows[64];
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            double s = 0;
            for (int n = 0; n < 8; ++n) s += m(k, n) * in[8 * r + n];
            rows[8 * r + k] = s;
        }
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 8; ++k) {
            double s = 0;
            for (int n = 0; n < 8; ++n) s += m(k, n) * rows[8 * n + c];
            out[8 * k + c] = s;
        }
}

Accuracy measure(void (*idct)(int16_t*), int low, int high, int sign, int blocks) {
    std::mt19937 rng(1180u + static_cast<unsigned>(low * 3 + high + sign));
    std::uniform_int_distribution<int> sample(-low, high);
    std::array<double, 64> sum{}, sum_sq{};
    Accuracy a;
    for (int b = 0; b < blocks; ++b) {
        double pixels[64], coef[64], ideal[64];
        for (double& p : pixels) p = sign * sample(rng);
        exact_transform(pixels, coef, false);
        std::array<int16_t, 64> block;
        double rounded[64];
        for (int i = 0; i < 64; ++i) {
            rounded[i] = std::clamp(std::nearbyint(coef[i]), -2048.0, 2047.0);
            block[i] = static_cast<int16_t>(rounded[i]);
        }
        exact_transform(rounded, ideal, true);
        idct(block.data());
        for (int i = 0; i < 64; ++i) {
            const int expected =
                static_cast<int>(std::clamp(std::nearbyint(ideal[i]), -256.0, 255.0));
            const int e = std::clamp<int>(block[i], -256, 255) - expected;
            a.peak_error = std::max(a.peak_error, std::abs(e));
            sum[i] += e;
            sum_sq[i] += e * e;
        }
    }
    for (int i = 0; i < 64; ++i) {
        a.worst_position_mse = std::max(a.worst_position_mse, sum_sq[i] / blocks);
        a.worst_position_mean = std::max(a.worst_position_mean, std::abs(sum[i]) / blocks);
        a.overall_mse += sum_sq[i] / (64.0 * blocks);
        a.overall_mean += sum[i] / (64.0 * blocks);
    }
    return a;
}

struct Range {
    int low, high;
};

class InverseDctAccuracy : public ::testing::TestWithParam<bool> {};

TEST_P(InverseDctAccuracy, MeetsTheIeee1180Limits) {
    const bool fast = GetParam();
    const auto idct = select_kernels(fast).inverse_dct;
    const Range ranges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (const Range& r : ranges) {
        for (int sign : {1, -1}) {
            const Accuracy a = measure(idct, r.low, r.high, sign, 10000);
            std::printf(
                "%-9s range -%d..%d sign %+d: peak %d, worst position mse %.4f, overall mse "
                "%.4f, worst position mean %.4f, overall mean %+.5f\n",
                fast ? "fast" : "reference", r.low, r.high, sign, a.peak_error,
                a.worst_position_mse, a.overall_mse, a.worst_position_mean, a.overall_mean);
            EXPECT_LE(a.peak_error, 1);
            EXPECT_LE(a.worst_position_mse, 0.06);
            EXPECT_LE(a.overall_mse, 0.02);
            EXPECT_LE(a.worst_position_mean, 0.015);
            EXPECT_LE(std::abs(a.overall_mean), 0.0015);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ReferenceAndFast, InverseDctAccuracy, ::testing::Bool(),
                         [](const auto& param_info) {
                             return param_info.param ? "Fast" : "Reference";
                         });

}  // namespace
}  // namespace zentrova
