#include "video/core/motion_estimation.h"

namespace zentrova {

void estimate_macroblock(const KernelTable& k, const PictureGeometry& g,
                         const MotionEstimationPictures& p, int i, int j, MacroblockInfo& record) {
    const int lx = g.coded_width;
    const int xmax = g.coded_width;
    const int ymax = g.coded_height;
    const uint8_t* mb = p.current + j * lx + i;
    const int var = k.variance(mb, lx);
    // Search results are absolute half-sample positions (2 * i plus the vector); the shift floors
    // them to the whole sample above-left, and their low bits pick the interpolation.
    auto at = [lx](const uint8_t* picture, int hx2, int hy2) {
        return picture + (hy2 >> 1) * lx + (hx2 >> 1);
    };

    if (p.picture_coding_type == PictureType::I) {
        record.mb_type = 1;
        record.var = var;
        return;
    }
    if (p.picture_coding_type == PictureType::P) {
        const MotionSearchResult f =
            p.search(k, p.oldorg, p.oldref, mb, lx, i, j, p.sxf, p.syf, 16, xmax, ymax);
        const int err_best = k.sse(at(p.oldref, f.x, f.y), mb, lx, f.x & 1, f.y & 1, 16);
        record.motion_type = 2;
        // Intra wins only when the best prediction error exceeds the block's variance sum and is
        // at least kIntraThreshold.
        if (err_best > var && err_best >= kIntraThreshold) {
            record.mb_type = 1;
            record.var = var;
            return;
        }
        const int err_zero = k.sse(p.oldref + j * lx + i, mb, lx, 0, 0, 16);
        // Zero motion stays unless it is over 25% worse or is itself below kIntraThreshold:
        // err_zero 1000 against err_best 800 gives 4000 > 4000, false, so mb_type 0.
        if (4 * err_zero > 5 * err_best && err_zero >= kIntraThreshold) {
            record.mb_type = 8;
            record.mv[0][0] = f.x - 2 * i;
            record.mv[0][1] = f.y - 2 * j;
            record.var = err_best;
        } else {
            record.mb_type = 0;
            record.mv[0][0] = 0;
            record.mv[0][1] = 0;
            record.var = err_zero;
        }
        return;
    }

    const MotionSearchResult f =
        p.search(k, p.oldorg, p.oldref, mb, lx, i, j, p.sxf, p.syf, 16, xmax, ymax);
    const int err_fwd = k.sse(at(p.oldref, f.x, f.y), mb, lx, f.x & 1, f.y & 1, 16);
    const MotionSearchResult b =
        p.search(k, p.neworg, p.newref, mb, lx, i, j, p.sxb, p.syb, 16, xmax, ymax);
    const int err_bwd = k.sse(at(p.newref, b.x, b.y), mb, lx, b.x & 1, b.y & 1, 16);
    const int err_interp = k.sse_bidirectional(at(p.oldref, f.x, f.y), at(p.newref, b.x, b.y), mb,
                                               lx, f.x & 1, f.y & 1, b.x & 1, b.y & 1, 16);
    int mb_type;
    int err_best;
    // Ties prefer forward, then backward, over interpolated.
    if (err_fwd <= err_bwd && err_fwd <= err_interp) {
        mb_type = 8;
        err_best = err_fwd;
    } else if (err_bwd <= err_interp) {
        mb_type = 4;
        err_best = err_bwd;
    } else {
        mb_type = 12;
        err_best = err_interp;
    }
    record.motion_type = 2;
    if (err_best > var && err_best >= kIntraThreshold) {
        record.mb_type = 1;
        record.var = var;
        return;
    }
    record.mb_type = mb_type;
    record.var = err_best;
    // Both directions' vectors are stored whatever inter mode wins.
    record.mv[0][0] = f.x - 2 * i;
    record.mv[0][1] = f.y - 2 * j;
    record.mv[1][0] = b.x - 2 * i;
    record.mv[1][1] = b.y - 2 * j;
}

void estimate_motion(const KernelTable& kernels, const PictureGeometry& g,
                     const MotionEstimationPictures& p, MacroblockInfo* mbinfo, int first_row,
                     int end_row) {
    for (int row = first_row; row < end_row; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            estimate_macroblock(kernels, g, p, 16 * col, 16 * row, mbinfo[row * g.mb_width + col]);
        }
    }
}

}  // namespace zentrova
