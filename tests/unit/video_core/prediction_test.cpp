// Worked values of the prediction and distance kernels, for the reference and the fast table.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "video/core/kernels.h"

namespace zentrova {
namespace {

// Each test runs twice: a true parameter selects the Arithmetic::fixed table and false the
// reference table, so both must give the same worked values.
class PredictionKernels : public ::testing::TestWithParam<bool> {
  protected:
    KernelTable k = select_kernels(GetParam() ? Arithmetic::fixed : Arithmetic::reference);
};

TEST_P(PredictionKernels, HalfSampleVectorsUseArithmeticShifts) {
    // A vector of (-3, 1) half samples reads from integer offset (-2, 0) with both
    // half-sample flags set.
    const int lx = 32;
    std::vector<uint8_t> source(lx * 32), expected(lx * 32), predicted(lx * 32);
    // Samples follow i * 7 + i / lx, wrapped to 8 bits, so neighbouring rows and columns differ
    // and a read from the wrong offset changes the expected value.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / lx);
    for (int w : {16, 8}) {
        k.make_prediction(source.data(), predicted.data(), lx, w, 8, 8, 4, -3, 1, 0);
        for (int j = 0; j < 8; ++j) {
            for (int i = 0; i < w; ++i) {
                // Arithmetic shift gives -3 >> 1 = -2. A division truncating toward zero would
                // give -1 and read one column further right, which these expected values would
                // catch.
                const uint8_t* p = source.data() + (4 + j) * lx + (8 + i - 2);
                EXPECT_EQ(predicted[(4 + j) * lx + 8 + i],
                          (p[0] + p[1] + p[lx] + p[lx + 1] + 2) >> 2)
                    << "w " << w << " at " << i << "," << j;
            }
        }
    }
}

// The second call, with last argument 1, averages into what the first call wrote: (10 + 13 + 1) >>
// 1 = 12, where truncating would give 11.
TEST_P(PredictionKernels, AveragingRoundsUp) {
    // Interpolated prediction of 10 (forward) and 13 (backward) gives 12.
    const int lx = 16;
    std::vector<uint8_t> forward(lx * 16, 10), backward(lx * 16, 13), destination(lx * 16, 0);
    k.make_prediction(forward.data(), destination.data(), lx, 16, 16, 0, 0, 0, 0, 0);
    k.make_prediction(backward.data(), destination.data(), lx, 16, 16, 0, 0, 0, 0, 1);
    for (uint8_t v : destination) EXPECT_EQ(v, 12);
}

TEST_P(PredictionKernels, ReconstructionClampsToSampleRange) {
    const int lx = 8;
    std::array<uint8_t, 64> prediction, reconstruction{};
    std::array<int16_t, 64> residual;
    prediction.fill(250);
    residual.fill(20);
    prediction[1] = 3;
    residual[1] = -10;
    prediction[2] = 128;
    residual[2] = -5;
    k.add_prediction(prediction.data(), reconstruction.data(), lx, residual.data());
    // 250 + 20 = 270 clamps to 255, 3 - 10 = -7 clamps to 0, and 128 - 5 = 123 passes through.
    EXPECT_EQ(reconstruction[0], 255);
    EXPECT_EQ(reconstruction[1], 0);
    EXPECT_EQ(reconstruction[2], 123);

    std::array<int16_t, 64> difference;
    // The difference is reconstruction minus prediction. The clamped samples give 255 - 250 = 5
    // and 0 - 3 = -3 instead of the residuals 20 and -10.
    k.subtract_prediction(prediction.data(), reconstruction.data(), lx, difference.data());
    EXPECT_EQ(difference[0], 5);
    EXPECT_EQ(difference[1], -3);
    EXPECT_EQ(difference[2], -5);
}

TEST_P(PredictionKernels, DistancesOfKnownBlocks) {
    // A stride of 17 with 17 rows leaves room for half-sample reads one column or row past a
    // 16-wide block.
    const int lx = 17;
    std::vector<uint8_t> flat(lx * 17, 100), split(lx * 17, 0);
    for (int j = 0; j < 17; ++j)
        for (int i = 8; i < 17; ++i) split[j * lx + i] = 255;
    EXPECT_EQ(k.variance(flat.data(), lx), 0);
    // Half the samples 0, half 255: 128 * 255^2 - (128 * 255)^2 / 256.
    EXPECT_EQ(k.variance(split.data(), lx), 128 * 65025 - (128 * 255) * (128 * 255) / 256);
    // 65536 exceeds the largest possible 16x16 difference, 256 * 255 = 65280.
    EXPECT_EQ(k.sad(split.data(), flat.data(), lx, 0, 0, 16, 65536), 16 * (8 * 100 + 8 * 155));
    EXPECT_EQ(k.sse(split.data(), flat.data(), lx, 0, 0, 8), 8 * (8 * 100 * 100 + 8 * 155 * 155));
    // Horizontal interpolation across the edge: (0 + 255 + 1) >> 1 = 128 at column 7.
    EXPECT_EQ(k.sad(split.data(), flat.data(), lx, 1, 0, 1, 65536), 7 * 100 + 28 + 8 * 155);
    // Bidirectional: average of 0/255 and 100 -> 50 / 178, against 100.
    EXPECT_EQ(k.sse_bidirectional(split.data(), flat.data(), flat.data(), lx, 0, 0, 0, 0, 1),
              8 * 50 * 50 + 8 * 78 * 78);
}

INSTANTIATE_TEST_SUITE_P(ReferenceAndFast, PredictionKernels, ::testing::Bool(),
                         [](const auto& param_info) {
                             return param_info.param ? "Fast" : "Reference";
                         });

}  // namespace
}  // namespace zentrova
