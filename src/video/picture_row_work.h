#pragma once

// The row work of one picture that either thread may do: analysis (motion, prediction,
// transform, the rate control's activities) before the coding thread codes a row, and
// reconstruction (dequantisation, inverse transform) once it is coded. Every row's work
// touches only that row, so the result does not depend on which thread ran it.

#include <cstdint>

#include "common/picture_type.h"
#include "video/core/field_motion.h"
#include "video/core/kernels.h"
#include "video/core/macroblock_info.h"
#include "video/core/motion_estimation.h"
#include "video/core/predictive_motion.h"
#include "video/core/quantise.h"
#include "video/encoder_threads.h"

namespace zentrova {

struct PictureRowJob {
    const KernelTable& kernels;
    const PictureGeometry& geometry;
    const QuantiserSetup& quantiser;
    int intra_dc_precision = 0;
    PictureType picture_coding_type = PictureType::I;
    const MotionEstimationPictures& motion_pictures;
    // High mode, P and B pictures: the searched motion decides each row's modes; null: the
    // rows are estimated from motion_pictures.
    PredictiveMotionEstimator* searched_motion = nullptr;
    // Interlaced frames in High mode: field-based prediction where it costs less than the
    // searched motion's decision; null: frame-based prediction only.
    const FieldMotionChooser* field_motion = nullptr;
    // Constant rate: the rate control's activities are set per row from the input luma.
    bool row_activities = false;
    // Interlaced pictures whose header lets each macroblock choose: frame or field DCT per
    // macroblock; otherwise every macroblock uses frame DCT.
    bool choose_dct_types = false;
    ConstPlanePointers oldref;
    ConstPlanePointers newref;
    ConstPlanePointers current;
    PlanePointers prediction;
    PlanePointers reconstruction;
    MacroblockInfo* mbinfo = nullptr;
    int16_t* blocks = nullptr;
    // Kept for coding the picture again (both null when it is not): the analysed macroblock
    // records, and the transform's coefficients, which the coding then quantises into
    // `blocks` (otherwise the transform writes into `blocks`, quantised in place).
    MacroblockInfo* analysed_mbinfo = nullptr;
    int16_t* coefficients = nullptr;
};

class PictureRowWork {
  public:
    explicit PictureRowWork(const PictureRowJob& job);

    int rows() const { return job_.geometry.mb_height; }
    // Analyses rows nobody has taken yet, until none is left.
    void analyse_free_rows();
    // Returns once `row` is analysed, analysing free rows meanwhile.
    void wait_until_analysed(int row);
    // Rows 0..count-1 are coded.
    void mark_coded(int count) { progress_.mark_coded(count); }
    // Rebuilds coded rows nobody has taken yet (each waits for its coding).
    void rebuild_free_rows() { rebuild_rows_of(progress_); }
    void wait_reconstructed() const { progress_.wait_reconstructed(); }
    // The same over another progress record: a picture coded again is rebuilt anew.
    void rebuild_rows_of(PictureRowProgress& progress);

  private:
    void analyse_row(int row);
    void keep_analysed_row(int row);

    PictureRowJob job_;
    PictureRowProgress progress_;
};

}  // namespace zentrova
