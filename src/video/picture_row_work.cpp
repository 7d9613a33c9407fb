#include "video/picture_row_work.h"

#include <algorithm>

#include "video/core/dct_type_choice.h"
#include "video/core/reconstruction.h"
#include "video/rate_control.h"

namespace zentrova {

PictureRowWork::PictureRowWork(const PictureRowJob& job)
    : job_(job), progress_(job.geometry.mb_height) {}

void PictureRowWork::analyse_row(int row) {
    const KernelTable& k = job_.kernels;
    const PictureGeometry& g = job_.geometry;
    MacroblockInfo* mbinfo = job_.mbinfo;
    // The searched motion's decision forms each macroblock's luminance prediction for the
    // mode it chooses; unless field prediction may change the mode afterwards, that is kept
    // and only the chrominance predicted here.
    int first_component = 0;
    if (job_.searched_motion) {
        const bool keep_luma = !job_.field_motion;
        job_.searched_motion->decide_row(k, row, mbinfo,
                                         keep_luma ? job_.prediction.plane[0] : nullptr);
        if (job_.field_motion) job_.field_motion->refine_row(k, row, mbinfo);
        first_component = keep_luma ? 1 : 0;
    } else {
        estimate_motion(k, g, job_.motion_pictures, mbinfo, row, row + 1);
    }
    predict_picture(k, g, job_.oldref, job_.newref, job_.prediction, job_.picture_coding_type,
                    mbinfo, row, row + 1, first_component);
    // Choosing the DCT type transforms the luminance blocks; the transform does the rest.
    const size_t block_values = static_cast<size_t>(g.block_count) * 64;
    int16_t* transformed = job_.coefficients ? job_.coefficients : job_.blocks;
    for (int col = 0; col < g.mb_width; ++col) {
        const int kk = row * g.mb_width + col;
        mbinfo[kk].dct_type = job_.choose_dct_types
                                  ? choose_dct_type(k, g, job_.prediction, job_.current, 16 * col,
                                                    16 * row, transformed + kk * block_values)
                                  : 0;
    }
    transform_picture(k, g, job_.prediction, job_.current, mbinfo, transformed, row, row + 1,
                      job_.choose_dct_types ? 4 : 0);
    if (job_.row_activities) set_row_activities(job_.motion_pictures.current, g, mbinfo, row);
    if (job_.analysed_mbinfo) keep_analysed_row(row);
    progress_.mark_analysed(row);
}

// Kept for coding the picture again with another quantiser (the coefficients stay where
// the transform put them).
void PictureRowWork::keep_analysed_row(int row) {
    const PictureGeometry& g = job_.geometry;
    const size_t first = static_cast<size_t>(row) * static_cast<size_t>(g.mb_width);
    const size_t count = static_cast<size_t>(g.mb_width);
    std::copy_n(job_.mbinfo + first, count, job_.analysed_mbinfo + first);
}

void PictureRowWork::analyse_free_rows() {
    for (int row; (row = progress_.claim_analysis()) < rows();) analyse_row(row);
}

void PictureRowWork::wait_until_analysed(int row) {
    // Analyse rows (the next free ones) until this one is done, by us or by the helper.
    while (!progress_.is_analysed(row)) {
        const int free_row = progress_.claim_analysis();
        if (free_row < rows()) {
            analyse_row(free_row);
        } else {
            progress_.wait_analysed(row);
        }
    }
}

void PictureRowWork::rebuild_rows_of(PictureRowProgress& progress) {
    const KernelTable& k = job_.kernels;
    const PictureGeometry& g = job_.geometry;
    for (int row; (row = progress.claim_reconstruction()) < rows();) {
        progress.wait_coded(row + 1);
        dequantise_picture(k, g, job_.quantiser, job_.intra_dc_precision, job_.mbinfo, job_.blocks,
                           row, row + 1);
        inverse_transform_picture(k, g, job_.prediction, job_.reconstruction, job_.mbinfo,
                                  job_.blocks, row, row + 1);
        progress.mark_reconstructed();
    }
}

}  // namespace zentrova
