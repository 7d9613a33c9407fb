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

// basis[k][n] of the orthonormal DCT-II, and its transpose for the inverse.
struct Basis {
    double forward[8][8];
    double inverse[8][8];
};

const Basis& basis() {
    static const Basis table = [] {
        Basis b{};
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 8; ++k) {
            for (int n = 0; n < 8; ++n) {
                const double c =
                    (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * pi / 16.0);
                b.forward[k][n] = c;
                b.inverse[n][k] = c;
            }
        }
        return b;
    }();
    return table;
}

// Separable exact transform with matrix m: out = m * in * m^T.
void exact_transform(const double* in, double* out, const double (*m)[8]) {
    double rows[64];
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) {
            double s = 0;
            for (int n = 0; n < 8; ++n) s += m[k][n] * in[8 * r + n];
            rows[8 * r + k] = s;
        }
    }
    for (int c = 0; c < 8; ++c) {
        for (int k = 0; k < 8; ++k) {
            double s = 0;
            for (int n = 0; n < 8; ++n) s += m[k][n] * rows[8 * n + c];
            out[8 * k + c] = s;
        }
    }
}

class ErrorStatistics {
  public:
    void add(int position, int error) {
        peak_ = std::max(peak_, std::abs(error));
        sum_[position] += error;
        sum_sq_[position] += error * error;
    }

    Accuracy result(int blocks) const {
        Accuracy a;
        a.peak_error = peak_;
        for (int i = 0; i < 64; ++i) {
            a.worst_position_mse = std::max(a.worst_position_mse, sum_sq_[i] / blocks);
            a.worst_position_mean = std::max(a.worst_position_mean, std::abs(sum_[i]) / blocks);
            a.overall_mse += sum_sq_[i] / (64.0 * blocks);
            a.overall_mean += sum_[i] / (64.0 * blocks);
        }
        return a;
    }

  private:
    int peak_ = 0;
    double sum_[64] = {};
    double sum_sq_[64] = {};
};

// Runs the measurement for the reference ([0]) and fast ([1]) inverse transforms on the
// same random blocks.
std::array<Accuracy, 2> measure(int low, int high, int sign, int blocks) {
    const KernelTable variants[2] = {select_kernels(Arithmetic::reference),
                                     select_kernels(Arithmetic::fixed)};
    const Basis& b = basis();
    std::mt19937 rng(1180u + static_cast<unsigned>(low * 3 + high + sign));
    std::uniform_int_distribution<int> sample(-low, high);
    ErrorStatistics stats[2];
    for (int n = 0; n < blocks; ++n) {
        double pixels[64], coef[64], rounded[64], ideal[64];
        for (double& p : pixels) p = sign * sample(rng);
        exact_transform(pixels, coef, b.forward);
        int16_t input[64];
        for (int i = 0; i < 64; ++i) {
            rounded[i] = std::clamp(std::nearbyint(coef[i]), -2048.0, 2047.0);
            input[i] = static_cast<int16_t>(rounded[i]);
        }
        exact_transform(rounded, ideal, b.inverse);
        for (int v = 0; v < 2; ++v) {
            int16_t block[64];
            std::copy(input, input + 64, block);
            variants[v].inverse_dct(block);
            for (int i = 0; i < 64; ++i) {
                const int expected =
                    static_cast<int>(std::clamp(std::nearbyint(ideal[i]), -256.0, 255.0));
                stats[v].add(i, std::clamp<int>(block[i], -256, 255) - expected);
            }
        }
    }
    return {stats[0].result(blocks), stats[1].result(blocks)};
}

struct Range {
    int low, high;
};

TEST(InverseDctAccuracy, BothVariantsMeetTheIeee1180Limits) {
    const Range ranges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (const Range& r : ranges) {
        for (int sign : {1, -1}) {
            const std::array<Accuracy, 2> both = measure(r.low, r.high, sign, 10000);
            for (int v = 0; v < 2; ++v) {
                const Accuracy& a = both[v];
                std::printf(
                    "%-9s range -%d..%d sign %+d: peak %d, worst position mse %.4f, overall mse "
                    "%.4f, worst position mean %.4f, overall mean %+.5f\n",
                    v ? "fast" : "reference", r.low, r.high, sign, a.peak_error,
                    a.worst_position_mse, a.overall_mse, a.worst_position_mean, a.overall_mean);
                EXPECT_LE(a.peak_error, 1);
                EXPECT_LE(a.worst_position_mse, 0.06);
                EXPECT_LE(a.overall_mse, 0.02);
                EXPECT_LE(a.worst_position_mean, 0.015);
                EXPECT_LE(std::abs(a.overall_mean), 0.0015);
            }
        }
    }
}

}  // namespace
}  // namespace zentrova
