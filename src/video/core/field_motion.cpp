/*
 * Decides, for each macroblock of a row, whether field-based prediction costs less than the
 * frame-based decision already in its record, and rewrites the record when it does. begin_picture
 * stores the planes, f_codes, lambda and frame search that every later call reads unchanged, so it
 * must run before refine_row. refine_row walks the row left to right: weigh_field_prediction
 * measures the frame decision and each field candidate, and keep_predictors then updates the
 * vector predictors for the next macroblock. search_direction tries both reference fields for each
 * current field through search_field, which checks every position with fits.
 */
#include "video/core/field_motion.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "video/core/macroblock_coding.h"
#include "video/core/visited_positions.h"
#include "video/core/vlc_tables.h"

namespace zentrova {

namespace {

// Step bound handed to walk_diamond for the whole-sample part of each field search.
constexpr int kDiamondSteps = 8;
// Field prediction sends two more selection bits and a second vector per direction: a
// frame-based residual worth less than this many bits leaves nothing for it to win.
constexpr int kFieldExtraBits = 6;

// Direction 0 is forward; any other index maps to the backward flag.
int direction_flag(int direction) {
    return direction == 0 ? kMbForward : kMbBackward;
}

// Copies a 16x16 area with its top field's lines above its bottom field's.
void gather_fields(const uint8_t* source, int lx, uint8_t* fields) {
    // Row r goes to packed row (r & 1) * 8 + (r >> 1), e.g. r = 4 to row 2 and r = 5 to row 10;
    // the output has stride 16.
    for (int r = 0; r < 16; ++r)
        std::copy_n(source + r * lx, 16, fields + ((r & 1) * 8 + (r >> 1)) * 16);
}

// SATD of the residual in the arrangement the DCT type choice will take, frame or field
// blocks, whichever is smaller. `block_fields` is the current macroblock gathered by fields.
int arranged_satd(const KernelTable& k, const uint8_t* prediction, const uint8_t* block, int lx,
                  const uint8_t* block_fields) {
    alignas(32) uint8_t prediction_fields[256];
    gather_fields(prediction, lx, prediction_fields);
    // The gathered buffers are packed 16 wide, so the field-arranged SATD uses stride 16, not lx.
    return std::min(k.satd(prediction, block, lx), k.satd(prediction_fields, block_fields, 16));
}

}  // namespace

// Only pointers are stored, so the planes must stay valid through every refine_row call of the
// picture; reference_[0] serves the forward direction and reference_[1] the backward one.
void FieldMotionChooser::begin_picture(const PictureGeometry& g, PictureType type,
                                       const uint8_t* current, const uint8_t* oldref,
                                       const uint8_t* newref, const FCodes& f_codes, double lambda,
                                       const PredictiveMotionEstimator& frame_motion) {
    g_ = g;
    type_ = type;
    current_ = current;
    reference_[0] = oldref;
    reference_[1] = newref;
    f_codes_ = f_codes;
    lambda_ = lambda;
    frame_motion_ = &frame_motion;
}

// Vectors within the picture's f_codes whose 16x8 area lies inside the reference field; x in
// half samples, y in half lines of a field.
bool FieldMotionChooser::fits(int direction, int i, int j, int x, int y) const {
    const auto& f = f_codes_[static_cast<size_t>(direction)];
    // A range of 16 << (f - 1) accepts [-range, range); e.g. f = 3 gives 64, so x may run from -64
    // to 63.
    const int range_x = 16 << (f[0] - 1);
    const int range_y = 16 << (f[1] - 1);
    const int field_height = g_.coded_height / 2;
    // 2 * i + x is the area's left edge in half samples, and j + y is its top in half lines of the
    // field (row j of the frame is field line j / 2, which is j half lines); the upper bounds keep
    // a 16-wide, 8-line area inside the field.
    return x >= -range_x && x < range_x && y >= -range_y && y < range_y && 2 * i + x >= 0 &&
           2 * i + x <= 2 * (g_.coded_width - 16) && j + y >= 0 && j + y <= 2 * (field_height - 8);
}

FieldMotionChooser::FieldVector FieldMotionChooser::search_field(
    const KernelTable& k, int direction, int i, int j, int field, int reference_field, int start_x,
    int start_y, int predictor_x, int predictor_y, double& cost) const {
    const int lx = g_.coded_width;
    const int field_lx = 2 * lx;
    // The reference field starts reference_field lines into the frame, and a stride of 2 * lx then
    // steps through that field's lines only.
    const uint8_t* ref = reference_[direction] + reference_field * lx;
    const uint8_t* block = current_ + (j + field) * lx + i;
    const int field_j = j / 2;
    const auto& f = f_codes_[static_cast<size_t>(direction)];
    const double lambda = lambda_;
    // Bits are counted against predictors in the same half units as the candidate vector.
    auto bits = [&](int x, int y) {
        return motion_vector_component_bits(x - predictor_x, f[0]) +
               motion_vector_component_bits(y - predictor_y, f[1]);
    };

    // Whole samples: the start, then a diamond walk; each position is measured once.
    int best_x = 0, best_y = 0;
    // Any position that fits beats this sentinel, so the first one measured becomes the best.
    double best_cost = 1e30;
    // Remembers measured positions so the diamond walk never measures one twice.
    VisitedPositions<48> visited;
    auto try_full = [&](int px, int py) {
        if (!visited.first_visit(px, py)) return false;
        if (!fits(direction, i, j, 2 * px, 2 * py)) return false;
        const int sad =
            k.sad(ref + (field_j + py) * field_lx + i + px, block, field_lx, 0, 0, 8, 65536);
        const double c = sad + lambda * bits(2 * px, 2 * py);
        if (c < best_cost) {
            best_cost = c;
            best_x = px;
            best_y = py;
            return true;
        }
        return false;
    };
    // Start is halved to whole samples, truncating toward zero (-3 becomes -1); the first visit of
    // a fitting start always improves on 1e30, so (0, 0) is tried only when the start does not
    // fit.
    if (!try_full(start_x / 2, start_y / 2)) try_full(0, 0);
    // Continues from the whole-sample best through try_full, so the visited and bounds checks
    // apply to every step.
    walk_diamond(kDiamondSteps, best_x, best_y, try_full);

    // Half samples: the four neighbours across, then the diagonal between the better
    // horizontal and the better vertical one.
    FieldVector best{2 * best_x, 2 * best_y, reference_field};
    // The four neighbours are all taken around the whole-sample best, even after one of them
    // improves on it.
    const FieldVector centre = best;
    auto try_half = [&](int x, int y) {
        if (!fits(direction, i, j, x, y)) return 1e30;
        // (j + y) >> 1 and (2 * i + x) >> 1 give the whole field line and sample, and the low bits
        // give the half flags; e.g. i = 16 and x = -3 give column 14 with the horizontal half flag
        // set.
        const uint8_t* p = ref + ((j + y) >> 1) * field_lx + ((2 * i + x) >> 1);
        const int sad = k.sad(p, block, field_lx, x & 1, y & 1, 8, 65536);
        const double c = sad + lambda * bits(x, y);
        if (c < best_cost) {
            best_cost = c;
            best.x = x;
            best.y = y;
        }
        return c;
    };
    const double left = try_half(centre.x - 1, centre.y);
    const double right = try_half(centre.x + 1, centre.y);
    const double up = try_half(centre.x, centre.y - 1);
    const double down = try_half(centre.x, centre.y + 1);
    // Out-of-range neighbours cost 1e30, so the diagonal leans away from them; ties go to the
    // negative side.
    try_half(centre.x + (right < left ? 1 : -1), centre.y + (down < up ? 1 : -1));
    // The reported cost includes the lambda-weighted vector bits.
    cost = best_cost;
    return best;
}

FieldMotionChooser::FieldPair FieldMotionChooser::search_direction(const KernelTable& k,
                                                                   int direction, int i, int j,
                                                                   int frame_x, int frame_y,
                                                                   const Predictors& pmv) const {
    FieldPair pair;
    for (int field = 0; field < 2; ++field) {
        const auto& predictor = pmv[static_cast<size_t>(direction)][static_cast<size_t>(field)];
        // Strict comparison keeps reference field 0 on ties; if neither reference field has a
        // fitting position, the entry stays a zero vector selecting field 0.
        double best_cost = 1e30;
        for (int reference_field = 0; reference_field < 2; ++reference_field) {
            // A frame displacement of frame_y / 2 lines takes line 2n + field to line
            // 2n + field + frame_y / 2, which lies (frame_y / 2 + field - reference_field) / 2
            // lines further down in the reference field.
            const int start_y = frame_y / 2 + field - reference_field;
            double cost = 0.0;
            // Predictors keep vertical components in frame units, so they are halved to field
            // units here.
            const FieldVector v = search_field(k, direction, i, j, field, reference_field, frame_x,
                                               start_y, predictor[0], predictor[1] >> 1, cost);
            if (cost < best_cost) {
                best_cost = cost;
                pair[static_cast<size_t>(field)] = v;
            }
        }
    }
    return pair;
}

int FieldMotionChooser::field_pair_bits(int direction, const FieldPair& pair,
                                        const Predictors& pmv) const {
    const auto& f = f_codes_[static_cast<size_t>(direction)];
    int bits = 0;
    for (int field = 0; field < 2; ++field) {
        const FieldVector& v = pair[static_cast<size_t>(field)];
        const auto& predictor = pmv[static_cast<size_t>(direction)][static_cast<size_t>(field)];
        // One field-select bit per field, plus both components against the predictor with its
        // vertical part halved.
        bits += 1 + motion_vector_component_bits(v.x - predictor[0], f[0]) +
                motion_vector_component_bits(v.y - (predictor[1] >> 1), f[1]);
    }
    return bits;
}

double FieldMotionChooser::frame_decision_cost(const KernelTable& k, const MacroblockInfo& record,
                                               int i, int j, const uint8_t* block,
                                               const RowBuffers& b, const Predictors& pmv) const {
    const int lx = g_.coded_width;
    const int type = record.mb_type;
    // An intra macroblock's distortion is the variance already in its record, not a recomputed
    // residual.
    if (type & kMbIntra)
        return record.var + lambda_ * (macroblock_type_bits(type_, kMbIntra) + kIntraExtraBits);
    auto frame_bits = [&](int d, const int* v) {
        const auto& f = f_codes_[static_cast<size_t>(d)];
        return motion_vector_component_bits(v[0] - pmv[d][0][0], f[0]) +
               motion_vector_component_bits(v[1] - pmv[d][0][1], f[1]);
    };
    // The pattern flag is counted here as for every field candidate, so both sides carry the same
    // header assumption.
    int header_bits = macroblock_type_bits(type_, type | kMbPattern);
    const bool forward = (type & kMbForward) != 0;
    // The forward prediction is always built, with a zero vector when the type lacks forward
    // motion, so a macroblock with neither flag is measured against the zero-vector forward
    // prediction.
    k.make_prediction(reference_[0] + j * lx, b.frame_prediction, lx, 16, 16, i, 0,
                      forward ? record.mv[0][0] : 0, forward ? record.mv[0][1] : 0, 0);
    if (forward) header_bits += frame_bits(0, record.mv[0]);
    if (type & kMbBackward) {
        // The last argument is 1 only when a forward prediction is already in the buffer.
        k.make_prediction(reference_[1] + j * lx, b.frame_prediction, lx, 16, 16, i, 0,
                          record.mv[1][0], record.mv[1][1], forward ? 1 : 0);
        header_bits += frame_bits(1, record.mv[1]);
    }
    // Predictions are written at column i of a 16-line area, hence the + i.
    return arranged_satd(k, b.frame_prediction + i, block, lx, b.block_fields) +
           lambda_ * header_bits;
}

void FieldMotionChooser::weigh_field_prediction(const KernelTable& k, MacroblockInfo& record,
                                                int kk, int i, int j, const RowBuffers& b,
                                                const Predictors& pmv) const {
    const int lx = g_.coded_width;
    const uint8_t* block = current_ + j * lx + i;
    const int type = record.mb_type;
    const bool intra = (type & kMbIntra) != 0;
    const bool b_picture = type_ == PictureType::B;
    const int directions = b_picture ? 2 : 1;
    // Must come before frame_decision_cost, which measures against b.block_fields as each
    // candidate below does.
    gather_fields(block, lx, b.block_fields);
    double best_cost = frame_decision_cost(k, record, i, j, block, b, pmv);

    FieldPair pairs[2];
    int pair_bits[2] = {0, 0};
    int best_type = 0;
    int best_distortion = 0;
    for (int d = 0; d < directions; ++d) {
        const bool used = !intra && (type & direction_flag(d));
        // The record's own vector seeds the search when the frame decision used this direction;
        // otherwise the frame search's vector for macroblock kk does.
        const std::array<int, 2> start = used ? std::array<int, 2>{record.mv[d][0], record.mv[d][1]}
                                              : frame_motion_->found_vector(d, kk);
        pairs[d] = search_direction(k, d, i, j, start[0], start[1], pmv);
        for (int field = 0; field < 2; ++field) {
            const FieldVector& v = pairs[d][static_cast<size_t>(field)];
            // Each field's 8-line prediction reads from its selected reference field and is
            // written with stride 2 * lx starting at line `field`, so the two fields interleave
            // into frame order.
            k.make_prediction(reference_[d] + (j + v.select) * lx,
                              b.field_prediction[d] + field * lx, 2 * lx, 16, 8, i, 0, v.x, v.y, 0);
        }
        pair_bits[d] = field_pair_bits(d, pairs[d], pmv);
        const int distortion =
            arranged_satd(k, b.field_prediction[d] + i, block, lx, b.block_fields);
        const double cost =
            distortion +
            lambda_ * (macroblock_type_bits(type_, direction_flag(d) | kMbPattern) + pair_bits[d]);
        // Strict comparison keeps the frame decision on ties.
        if (cost < best_cost) {
            best_cost = cost;
            best_type = direction_flag(d);
            best_distortion = distortion;
        }
    }
    if (b_picture) {
        for (int r = 0; r < 16; ++r) {
            const size_t at = static_cast<size_t>(r * lx + i);
            for (int c = 0; c < 16; ++c)
                b.frame_prediction[at + c] = static_cast<uint8_t>(
                    (b.field_prediction[0][at + c] + b.field_prediction[1][at + c] + 1) >> 1);
        }
        const int distortion = arranged_satd(k, b.frame_prediction + i, block, lx, b.block_fields);
        // Interpolation sends both directions' field vectors, so both pair_bits are counted.
        const double cost =
            distortion +
            lambda_ * (macroblock_type_bits(type_, kMbForward | kMbBackward | kMbPattern) +
                       pair_bits[0] + pair_bits[1]);
        if (cost < best_cost) {
            best_type = kMbForward | kMbBackward;
            best_distortion = distortion;
        }
    }
    // Zero means the frame decision won and the record stays as it was.
    if (!best_type) return;
    record.mb_type = best_type;
    // Field motion is marked as motion_type 1, which keep_predictors checks.
    record.motion_type = 1;
    // var now holds the winning candidate's SATD.
    record.var = best_distortion;
    // Both directions' pairs are stored in a B picture even when only one direction was chosen.
    for (int d = 0; d < directions; ++d) {
        for (int field = 0; field < 2; ++field) {
            const FieldVector& v = pairs[d][static_cast<size_t>(field)];
            record.field_mv[d][field][0] = v.x;
            record.field_mv[d][field][1] = v.y;
            record.field_select[d][field] = v.select;
        }
    }
}

void FieldMotionChooser::keep_predictors(const MacroblockInfo& record, Predictors& pmv) const {
    // A field vector's vertical component is stored in frame units.
    const int chosen = record.mb_type;
    const bool b_picture = type_ == PictureType::B;
    // Predictors are reset to zero after an intra macroblock, and in a P picture after one without
    // forward motion.
    if ((chosen & kMbIntra) || (!b_picture && !(chosen & kMbForward))) {
        pmv = {};
        return;
    }
    // In a B picture a direction the macroblock does not use keeps its previous predictors.
    for (int d = 0; d < (b_picture ? 2 : 1); ++d) {
        if (!(chosen & direction_flag(d))) continue;
        for (int field = 0; field < 2; ++field) {
            if (record.motion_type == 1) {
                pmv[d][field][0] = record.field_mv[d][field][0];
                pmv[d][field][1] = record.field_mv[d][field][1] * 2;
            } else {
                // A frame vector sets both field slots of its direction.
                pmv[d][field][0] = record.mv[d][0];
                pmv[d][field][1] = record.mv[d][1];
            }
        }
    }
}

void FieldMotionChooser::refine_row(const KernelTable& k, int row, MacroblockInfo* mbinfo) const {
    const int lx = g_.coded_width;
    const int j = 16 * row;
    const size_t area = static_cast<size_t>(16 * lx);
    // Three 16-line areas: the frame prediction and the two field predictions, each written at the
    // macroblock's column before it is read.
    const std::unique_ptr<uint8_t[]> scratch(new uint8_t[3 * area]);  // no need to clear it
    alignas(32) uint8_t block_fields[256];
    RowBuffers buffers;
    buffers.frame_prediction = scratch.get();
    buffers.field_prediction[0] = scratch.get() + area;
    buffers.field_prediction[1] = scratch.get() + 2 * area;
    buffers.block_fields = block_fields;

    // Predictors start at zero for each row, so a row's result does not depend on other rows.
    Predictors pmv = {};
    for (int col = 0; col < g_.mb_width; ++col) {
        const int kk = row * g_.mb_width + col;
        MacroblockInfo& record = mbinfo[kk];
        // Intra macroblocks are always tried; others only when their recorded cost can pay for the
        // extra field bits, e.g. lambda 10 needs var of at least 60.
        if ((record.mb_type & kMbIntra) || record.var >= lambda_ * kFieldExtraBits)
            weigh_field_prediction(k, record, kk, 16 * col, j, buffers, pmv);
        // Runs for every macroblock, including the ones not tried, so the predictors follow the
        // coder's.
        keep_predictors(record, pmv);
    }
}

}  // namespace zentrova
