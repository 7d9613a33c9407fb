/*
 * Forms each macroblock's prediction from the references, the residual DCT blocks, and the
 * reconstruction a decoder would rebuild from the levels. Macroblocks are addressed by their
 * luminance sample position (16 col, 16 row), and their blocks lie in one store of block_count *
 * 64 coefficients per macroblock in raster order. transform_picture reads the predframe that
 * predict_picture filled; dequantise_picture turns the levels in that store back into coefficients
 * in place, and inverse_transform_picture adds their inverse DCT to predframe. Each picture-level
 * function handles only its row range.
 */
#include "video/core/reconstruction.h"

#include <cstring>

namespace zentrova {

namespace {

bool block_is_coded(const MacroblockInfo& record, const PictureGeometry& g, int n) {
    // Bit block_count - 1 - n of the coded block pattern flags block n, so block 0 is the highest
    // bit: with six blocks, block 0 is bit 5 and block 5 is bit 0.
    return (record.cbp >> (g.block_count - 1 - n)) & 1;
}

// Copies an 8 x 8 area between planes that share the stride lx.
void copy_block(const uint8_t* source, uint8_t* destination, int lx) {
    for (int r = 0; r < 8; ++r) std::memcpy(destination + r * lx, source + r * lx, 8);
}

// Applies one prediction to the three components: a luminance area of h lines taken every
// `line_step` plane lines from `source_line` on, written likewise from `destination_line`
// on. The chrominance geometry and vector are the luminance ones scaled to the chroma
// format, the vector halved towards zero.
void predict_planes(const KernelTable& k, const PictureGeometry& g, ConstPlanePointers source,
                    PlanePointers destination, int x, int y, int h, int line_step, int source_line,
                    int destination_line, int dx, int dy, int average, int first_component) {
    int lx = g.coded_width;
    int w = 16;
    for (int c = 0; c < 3; ++c) {
        // The scaling runs once, at the first chrominance component, and component 2 reuses it.
        // chroma_format 1 halves the height and vertical terms; every format but 3 halves the
        // width and horizontal terms. Vectors are halved by division, so -3 becomes -1.
        if (c == 1) {
            if (g.chroma_format == 1) {
                h >>= 1;
                y >>= 1;
                dy /= 2;
            }
            if (g.chroma_format != 3) {
                w >>= 1;
                x >>= 1;
                lx >>= 1;
                dx /= 2;
            }
        }
        // Skipping comes after the scaling, so a skipped luminance pass still leaves the
        // chrominance values scaled.
        if (c < first_component) continue;
        // source_line and destination_line pick the starting line (a field's parity in field
        // prediction), and line_step * lx is the line stride the kernel walks.
        k.make_prediction(source.plane[c] + source_line * lx,
                          destination.plane[c] + destination_line * lx, line_step * lx, w, h, x, y,
                          dx, dy, average);
    }
}

// Frame-based prediction of the macroblock at (i, j).
void predict_component_set(const KernelTable& k, const PictureGeometry& g,
                           ConstPlanePointers source, PlanePointers destination, int i, int j,
                           int dx, int dy, int average, int first_component) {
    predict_planes(k, g, source, destination, i, j, 16, 1, 0, 0, dx, dy, average, first_component);
}

// Field-based prediction of one field of the macroblock (the lines of parity `field`) from
// one field of the reference (`reference_field`): both are read as pictures of every other
// line, the vertical vector counts half lines of a field.
void predict_field_component_set(const KernelTable& k, const PictureGeometry& g,
                                 ConstPlanePointers source, PlanePointers destination, int i, int j,
                                 int field, int reference_field, int dx, int dy, int average) {
    // The field views start at line reference_field of the reference and line field of the
    // prediction, with doubled stride; j / 2 is the macroblock's first line within a field, and
    // each field holds 8 of its 16 lines.
    predict_planes(k, g, source, destination, i, j / 2, 8, 2, reference_field, field, dx, dy,
                   average, 0);
}

// Field-based prediction always predicts every component (the mode decision leaves frame
// predictions only).
void predict_direction(const KernelTable& k, const PictureGeometry& g, ConstPlanePointers source,
                       PlanePointers destination, int i, int j, const MacroblockInfo& record,
                       int direction, int average, int first_component) {
    // motion_type 1 takes the field path: two predictions, each with its own vector and reference
    // field, and first_component is not passed on.
    if (record.motion_type == 1) {
        for (int field = 0; field < 2; ++field) {
            const int* v = record.field_mv[direction][field];
            predict_field_component_set(k, g, source, destination, i, j, field,
                                        record.field_select[direction][field], v[0], v[1], average);
        }
        return;
    }
    predict_component_set(k, g, source, destination, i, j, record.mv[direction][0],
                          record.mv[direction][1], average, first_component);
}

}  // namespace

void clear_intra_prediction(const PictureGeometry& g, PlanePointers predframe, int i, int j,
                            int first_component) {
    // The luminance is filled only when it is not predicted already.
    if (first_component == 0)
        for (int r = 0; r < 16; ++r)
            std::memset(predframe.plane[0] + (j + r) * g.coded_width + i, 128, 16);
    // Chrominance position and size follow from the luminance ones: chroma_format 1 halves both, 2
    // only the horizontal, 3 neither. i = 32, j = 16 in format 1 give 16, 8 and an 8 x 8 area.
    const int ci = g.chroma_format == 3 ? i : i / 2;
    const int cj = g.chroma_format == 1 ? j / 2 : j;
    const int w = g.chroma_format == 3 ? 16 : 8;
    const int h = g.chroma_format == 1 ? 8 : 16;
    for (int c = 1; c < 3; ++c) {
        for (int r = 0; r < h; ++r) {
            std::memset(predframe.plane[c] + (cj + r) * g.chroma_width + ci, 128,
                        static_cast<size_t>(w));
        }
    }
}

void predict_macroblock(const KernelTable& k, const PictureGeometry& g, ConstPlanePointers oldref,
                        ConstPlanePointers newref, PlanePointers predframe, int i, int j,
                        PictureType picture_coding_type, const MacroblockInfo& record,
                        int first_component) {
    const int mb_type = record.mb_type;
    // Bit 1 of mb_type marks an intra macroblock, which gets the grey prediction and no motion
    // compensation.
    if (mb_type & 1) {
        clear_intra_prediction(g, predframe, i, j, first_component);
        return;
    }
    int average = 0;
    // Bit 8 requests the forward prediction from oldref with direction 0's vectors; a P macroblock
    // without it still predicts from oldref, with the zero vector.
    if ((mb_type & 8) || picture_coding_type == PictureType::P) {
        if (mb_type & 8) {
            predict_direction(k, g, oldref, predframe, i, j, record, 0, 0, first_component);
        } else {
            // No motion compensation: the zero vector, frame-based.
            predict_component_set(k, g, oldref, predframe, i, j, 0, 0, 0, first_component);
        }
        // After any forward prediction, a backward one averages with it instead of overwriting it.
        average = 1;
    }
    // Bit 4 requests the backward prediction from newref with direction 1's vectors.
    if (mb_type & 4)
        predict_direction(k, g, newref, predframe, i, j, record, 1, average, first_component);
}

void predict_picture(const KernelTable& k, const PictureGeometry& g, ConstPlanePointers oldref,
                     ConstPlanePointers newref, PlanePointers predframe,
                     PictureType picture_coding_type, const MacroblockInfo* mbinfo, int first_row,
                     int end_row, int first_component) {
    for (int row = first_row; row < end_row; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            predict_macroblock(k, g, oldref, newref, predframe, 16 * col, 16 * row,
                               picture_coding_type, mbinfo[row * g.mb_width + col],
                               first_component);
        }
    }
}

void transform_picture(const KernelTable& k, const PictureGeometry& g, ConstPlanePointers predframe,
                       ConstPlanePointers current, const MacroblockInfo* mbinfo, int16_t* blocks,
                       int first_row, int end_row, int first_block) {
    for (int row = first_row; row < end_row; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            // Each macroblock owns block_count * 64 coefficients, in raster macroblock order.
            int16_t* mb_blocks = blocks + (row * g.mb_width + col) * g.block_count * 64;
            const int dct_type = mbinfo[row * g.mb_width + col].dct_type;
            // Blocks go in pairs (left and right luminance, Cb and Cr at one place), which
            // share a line length.
            for (int n = first_block; n < g.block_count; n += 2) {
                // block_place maps block n to its component, offset and line length for the
                // macroblock's dct_type; the pair is transformed together, using a's line length
                // for both.
                const BlockPlace a = block_place(g, 16 * col, 16 * row, n, dct_type);
                const BlockPlace b = block_place(g, 16 * col, 16 * row, n + 1, dct_type);
                k.residual_dct_pair(
                    predframe.plane[a.component] + a.offset, current.plane[a.component] + a.offset,
                    predframe.plane[b.component] + b.offset, current.plane[b.component] + b.offset,
                    a.lx, mb_blocks + n * 64, mb_blocks + (n + 1) * 64);
            }
        }
    }
}

void dequantise_picture(const KernelTable& k, const PictureGeometry& g, const QuantiserSetup& setup,
                        int intra_dc_precision, const MacroblockInfo* mbinfo, int16_t* blocks,
                        int first_row, int end_row) {
    // kk runs over the macroblocks of the rows in raster order, so kk * block_count + n addresses
    // the same block that transform_picture wrote.
    for (int kk = first_row * g.mb_width; kk < end_row * g.mb_width; ++kk) {
        const MacroblockInfo& record = mbinfo[kk];
        for (int n = 0; n < g.block_count; ++n) {
            if (!block_is_coded(record, g, n)) continue;
            int16_t* block = blocks + (kk * g.block_count + n) * 64;
            if (record.mb_type & 1) {
                // Dequantised in place; the intra or non-intra rule and the quantiser come from
                // the macroblock's own record.
                k.dequantise_intra(block, block, intra_dc_precision, setup, record.mquant);
            } else {
                k.dequantise_non_intra(block, block, setup, record.mquant);
            }
        }
    }
}

void inverse_transform_picture(const KernelTable& k, const PictureGeometry& g,
                               ConstPlanePointers predframe, PlanePointers reconstruction,
                               const MacroblockInfo* mbinfo, int16_t* blocks, int first_row,
                               int end_row) {
    for (int row = first_row; row < end_row; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            int16_t* mb_blocks = blocks + (row * g.mb_width + col) * g.block_count * 64;
            const MacroblockInfo& record = mbinfo[row * g.mb_width + col];
            for (int n = 0; n < g.block_count; ++n) {
                const BlockPlace place = block_place(g, 16 * col, 16 * row, n, record.dct_type);
                const uint8_t* prediction = predframe.plane[place.component] + place.offset;
                uint8_t* rebuilt = reconstruction.plane[place.component] + place.offset;
                // An uncoded block holds no levels, so the prediction is copied as the rebuilt
                // block.
                if (!block_is_coded(record, g, n)) {
                    copy_block(prediction, rebuilt, place.lx);
                    continue;
                }
                int16_t* block = mb_blocks + n * 64;
                // The inverse DCT overwrites the coefficients in place before the prediction is
                // added.
                k.inverse_dct(block);
                k.add_prediction(prediction, rebuilt, place.lx, block);
            }
        }
    }
}

}  // namespace zentrova
