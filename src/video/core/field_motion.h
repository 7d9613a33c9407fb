#pragma once

// Field-based prediction for the macroblocks of interlaced frame pictures in High mode.
//
// When a picture's two fields were taken at different instants, the lines of one field may
// be predicted better from one field of the reference than the whole macroblock from the
// reference frame. Each macroblock then gets, per direction, two vectors: one for its top
// field lines and one for its bottom field lines, each reading a 16x8 area of the reference
// field it selects. The vertical component counts half lines of a field.
//
// The search starts from the macroblock's frame vector, converted to each pair of fields
// (current field, reference field), walks a small diamond in whole samples and refines to
// half samples. The choice then weighs every field-based mode (forward, backward,
// interpolated) against the mode the frame-based decision took, by the same measure: the
// SATD of the residual, in whichever of the frame and field block arrangements is smaller
// (the DCT type is chosen later in the same way), plus lambda times the bits of the
// macroblock type, the field selections and the vectors against the predictors the coder
// will hold at that point.
//
// A row works on its own records only and keeps the coder's vector predictors of its slice,
// so rows can go to any thread in any order with the same outcome.
//
//   chooser.begin_picture(...) once the frame-based search has chosen the f_codes;
//   refine_row(k, r, mbinfo) after the frame-based decision of row r.

#include <array>
#include <cstdint>

#include "common/picture_type.h"
#include "video/core/kernels.h"
#include "video/core/macroblock_info.h"
#include "video/core/predictive_motion.h"

namespace zentrova {

class FieldMotionChooser {
  public:
    using FCodes = PredictiveMotionEstimator::FCodes;

    // `current`, `oldref` and `newref` are luminance planes (reconstructions for the
    // references); `frame_motion` has searched this picture.
    void begin_picture(const PictureGeometry& g, PictureType picture_coding_type,
                       const uint8_t* current, const uint8_t* oldref, const uint8_t* newref,
                       const FCodes& f_codes, double lambda,
                       const PredictiveMotionEstimator& frame_motion);

    // Replaces the decision of each macroblock of the row by a field-based one where that
    // costs less.
    void refine_row(const KernelTable& kernels, int row, MacroblockInfo* mbinfo) const;

  private:
    struct FieldVector {
        int x = 0;
        int y = 0;       // half lines of a field
        int select = 0;  // reference field
    };
    // A direction's two field vectors (top, bottom field of the macroblock).
    using FieldPair = std::array<FieldVector, 2>;
    // [direction][field][component], as the coder keeps them.
    using Predictors = std::array<std::array<std::array<int, 2>, 2>, 2>;
    // One row's buffers: predictions of one macroblock at the macroblock's own place in
    // 16-line areas, and the current macroblock gathered by fields.
    struct RowBuffers {
        uint8_t* frame_prediction = nullptr;
        uint8_t* field_prediction[2] = {nullptr, nullptr};
        uint8_t* block_fields = nullptr;
    };

    // The frame-based decision's cost, measured as the field candidates are.
    double frame_decision_cost(const KernelTable& k, const MacroblockInfo& record, int i, int j,
                               const uint8_t* block, const RowBuffers& b,
                               const Predictors& pmv) const;
    // Field prediction for the macroblock at (i, j), taken where it costs less.
    void weigh_field_prediction(const KernelTable& k, MacroblockInfo& record, int kk, int i, int j,
                                const RowBuffers& b, const Predictors& pmv) const;
    // The vector predictors as the coder will keep them after this macroblock.
    void keep_predictors(const MacroblockInfo& record, Predictors& pmv) const;

    FieldPair search_direction(const KernelTable& k, int direction, int i, int j, int frame_x,
                               int frame_y, const Predictors& pmv) const;
    FieldVector search_field(const KernelTable& k, int direction, int i, int j, int field,
                             int reference_field, int start_x, int start_y, int predictor_x,
                             int predictor_y, double& cost) const;
    bool fits(int direction, int i, int j, int x, int y) const;
    int field_pair_bits(int direction, const FieldPair& pair, const Predictors& pmv) const;

    PictureGeometry g_;
    PictureType type_ = PictureType::I;
    const uint8_t* current_ = nullptr;
    const uint8_t* reference_[2] = {nullptr, nullptr};
    FCodes f_codes_{{{15, 15}, {15, 15}}};
    double lambda_ = 0.0;
    const PredictiveMotionEstimator* frame_motion_ = nullptr;
};

}  // namespace zentrova
