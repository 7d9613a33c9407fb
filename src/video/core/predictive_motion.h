#pragma once

// The motion estimation of the High quality mode, for P and B pictures of both syntaxes.
//
// A picture goes through two stages. The search finds one vector per macroblock and
// direction in the reconstructed reference: it tries predicted vectors (the left
// neighbour's, the previous picture's motion at and around the macroblock scaled to this
// picture's distance, the picture's global motion, zero), walks a small diamond from the
// best, falls back to a wide step search when nothing predicted fits, and refines the result
// to half samples. The picture's f_codes are then the smallest that hold every vector found.
// The decision takes each macroblock's mode (intra, forward, backward, interpolated, or no
// motion compensation in P pictures) by estimated cost: the SATD of the residual plus lambda
// times the header and vector bits at those f_codes.
//
// Rows are searched in order by any thread, each macroblock after the two above it (whose
// vectors are candidates), and decided in any order: what a macroblock reads is always
// complete, so the outcome does not depend on the thread count.
//
//   estimator.start_sequence(geometry, limits);
//   per picture: begin_picture(...); search_row(k, r) for every row; choose_f_codes();
//                decide_row(k, r, mbinfo) for every row; end_picture(mbinfo) once coded.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/picture_type.h"
#include "video/core/kernels.h"
#include "video/core/macroblock_info.h"

namespace zentrova {

// The largest f_codes the stream may carry; MPEG-1 pictures have one f_code per direction
// for both components.
struct MotionVectorLimits {
    int max_horizontal_f_code = 7;
    int max_vertical_f_code = 7;
    bool one_f_code_per_direction = false;
};

// Lambda of the mode decision per unit of the picture's expected quantiser (mquant).
inline constexpr double kLambdaPerMquant = 1.5;
// Bits an intra macroblock spends beyond its AC residual: DC differences of six blocks and
// end-of-block codes, roughly.
inline constexpr int kIntraExtraBits = 30;

class PredictiveMotionEstimator {
  public:
    using FCodes = std::array<std::array<int, 2>, 2>;

    void start_sequence(const PictureGeometry& g, const MotionVectorLimits& limits);

    // Every picture, I pictures included (they move the references along). `current`,
    // `oldref` and `newref` are luminance planes (reconstructions for the references).
    void begin_picture(PictureType picture_coding_type, int display_number, const uint8_t* current,
                       const uint8_t* oldref, const uint8_t* newref);

    void search_row(const KernelTable& kernels, int row);
    // After every row is searched: the smallest f_codes that hold the vectors found
    // (15 for a direction the picture does not use).
    FCodes choose_f_codes();
    // Sets mb_type, motion_type, mv and var of the row's records. With `luma_prediction`
    // (a luminance plane, line length coded_width) the decision also leaves there each
    // macroblock's luminance prediction for the mode it chose (mid grey for intra), which
    // it has formed already to weigh that mode.
    void decide_row(const KernelTable& kernels, int row, MacroblockInfo* mbinfo,
                    uint8_t* luma_prediction = nullptr) const;
    // Once the picture is coded: its motion becomes the next picture's prediction and its
    // quantisers the next lambda of its type.
    void end_picture(const MacroblockInfo* mbinfo);

    double lambda() const { return lambda_; }
    // The vector the search found for macroblock `index` in `direction` (half samples).
    std::array<int, 2> found_vector(int direction, int index) const {
        const Vector v = found_[direction][static_cast<size_t>(index)];
        return {v.x, v.y};
    }

  private:
    struct Vector {
        int x = 0;
        int y = 0;
        bool operator==(const Vector&) const = default;
    };
    // Motion per frame of distance, in half samples; `valid` once some picture measured it.
    struct Velocity {
        float x = 0.0f;
        float y = 0.0f;
        bool valid = false;
    };

    Vector search_macroblock(const KernelTable& k, int direction, int col, int row,
                             Vector left) const;
    // The vectors a macroblock may take, settled once per macroblock instead of per position:
    // inside the picture and within the vector limits, in whole samples or half samples.
    struct VectorWindow {
        int low_x, high_x, low_y, high_y;
        bool holds(int x, int y) const {
            return x >= low_x && x <= high_x && y >= low_y && y <= high_y;
        }
        bool holds(Vector v) const { return holds(v.x, v.y); }
    };
    // The half samples left of, right of, above and below `centre`: sad_half_cross's order.
    static std::array<Vector, 4> half_samples_across(Vector centre) {
        return {{{centre.x - 1, centre.y},
                 {centre.x + 1, centre.y},
                 {centre.x, centre.y - 1},
                 {centre.x, centre.y + 1}}};
    }
    VectorWindow full_sample_window(int i, int j) const;
    VectorWindow half_sample_window(int i, int j) const;
    Vector scaled(const Velocity& v, int direction) const;
    // Lambda times the estimated bits of vector v sent against `predictor`.
    double vector_cost_estimate(Vector v, Vector predictor) const;
    void compute_global_motion();

    PictureGeometry g_;
    MotionVectorLimits limits_;
    int max_vector_x_ = 0;  // vectors stay within -max-1 .. max (half samples)
    int max_vector_y_ = 0;
    struct {
        int low_x, high_x, low_y, high_y;
    } full_limits_{};  // the whole-sample offsets within the vector limits

    PictureType type_ = PictureType::I;
    int display_ = 0;
    int older_reference_display_ = 0;
    int newer_reference_display_ = 0;
    int distance_[2] = {1, 1};  // frames to the forward and backward reference
    const uint8_t* current_ = nullptr;
    const uint8_t* reference_[2] = {nullptr, nullptr};
    double lambda_ = 0.0;
    // lambda_ times n bits, for the search's vector costs (two components of at most 65 bits).
    std::array<double, 131> lambda_bits_{};
    FCodes f_codes_{{{15, 15}, {15, 15}}};

    std::vector<Vector> found_[2];    // this picture's search results
    std::vector<Velocity> velocity_;  // the motion of the last picture searched
    std::vector<Velocity> next_velocity_;
    // velocity_ scaled to this picture's distance per direction, once for the five
    // macroblocks that take each as a candidate.
    std::array<std::vector<Vector>, 2> scaled_velocity_;
    std::vector<std::atomic<int>> searched_;  // per row: macroblocks searched so far
    Velocity global_;
    std::array<Vector, 2> scaled_global_{};  // global_ scaled to this picture, per direction
    std::array<double, 4> mean_mquant_{0.0, 0.0, 0.0,
                                       0.0};  // by coded picture type (I, P, B from 1)
};

}  // namespace zentrova
