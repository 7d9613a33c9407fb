#include "video/picture_encoder.h"

#include "video/core/coefficient_coding.h"
#include "video/core/macroblock_coding.h"
#include "video/core/quantise.h"
#include "video/trellis_quantiser.h"

#include <algorithm>

namespace zentrova {

namespace {

int quantiser_scale_code(int mquant, int q_scale_type) {
    return q_scale_type ? map_non_linear_mquant[static_cast<size_t>(mquant)] : mquant >> 1;
}

}  // namespace

bool encode_picture(BitWriter& w, const PictureCodingInput& in, RateControl& rc,
                    MacroblockInfo* mbinfo, int16_t* blocks, std::string& error) {
    const EncodingSettings& s = in.settings;
    const PictureState& pic = in.picture;
    const PictureGeometry& g = in.geometry;
    const KernelTable& k = in.kernels;
    const bool mpeg1 = is_mpeg1_syntax(s.system_type);
    const bool cbr = s.constant_bit_rate != 0;
    const int type = pic.picture_coding_type;
    const int block_count = g.block_count;
    const BlockCodingOptions options{mpeg1, pic.intra_vlc_format, pic.alternate_scan};

    const int* chosen = in.macroblock_mquants;
    int mquant_fixed = 0;
    if (chosen) {
        mquant_fixed = chosen[0];
    } else if (!cbr) {
        const int code = in.fixed_quantiser_scale_code > 0 ? in.fixed_quantiser_scale_code
                                                           : s.vbr_quantiser_scale_code;
        mquant_fixed =
            pic.q_scale_type ? non_linear_mquant_table[static_cast<size_t>(code)] : 2 * code;
    } else {
        rc.init_picture(type, in.current_luma, g, mbinfo, w.bit_count());
    }

    write_picture_header(w, s, pic, [&]() -> int {
        if (!cbr) return 0xFFFF;
        return rc.compute_vbv_delay(type, w.bit_count());
    });
    if (!mpeg1) write_picture_coding_extension(w, s, pic);

    int prev_mquant = cbr && !chosen ? rc.first_mquant(pic.q_scale_type) : mquant_fixed;
    int dc_predictor[3] = {0, 0, 0};
    int pmv[2][2] = {{0, 0}, {0, 0}};
    int pending_increment = 1;

    for (int j = 0; j < g.mb_height; ++j) {
        for (int i = 0; i < g.mb_width; ++i) {
            const int kk = j * g.mb_width + i;
            MacroblockInfo& mb = mbinfo[kk];
            int16_t* mb_blocks = blocks + static_cast<size_t>(kk) * block_count * 64;

            if (i == 0) {
                if (in.before_row) in.before_row(j);
                // Every slice is one macroblock row and starts with a coded macroblock.
                w.align_bits();
                if (!mpeg1 && s.vertical_size > 2800) {
                    w.put_bits(0x101u + static_cast<uint32_t>(j & 127), 32);
                    w.put_bits(static_cast<uint32_t>(j >> 7), 3);
                } else {
                    w.put_bits(0x101u + static_cast<uint32_t>(j), 32);
                }
                w.put_bits(
                    static_cast<uint32_t>(quantiser_scale_code(prev_mquant, pic.q_scale_type)), 5);
                w.put_bits(0, 1);
                dc_predictor[0] = dc_predictor[1] = dc_predictor[2] = 0;
                pmv[0][0] = pmv[0][1] = pmv[1][0] = pmv[1][1] = 0;
                pending_increment = 1;
            }

            int mb_type = mb.mb_type;
            if (chosen) {
                mb.mquant = chosen[kk];
            } else {
                mb.mquant =
                    cbr ? rc.mquant(kk, pic.q_scale_type, mbinfo, w.bit_count()) : mquant_fixed;
            }

            int cbp = 0;
            if (mb_type & kMbIntra) {
                for (int n = 0; n < block_count; ++n) {
                    int16_t* b = mb_blocks + n * 64;
                    int16_t original[64];
                    if (in.refine_levels) std::copy_n(b, 64, original);
                    k.quantise_intra(b, b, s.intra_dc_precision, in.quantiser, mb.mquant);
                    if (in.refine_levels)
                        refine_quantised_block(original, b, true, in.quantiser, mb.mquant, options);
                }
                cbp = (1 << block_count) - 1;
            } else {
                for (int n = 0; n < block_count; ++n) {
                    int16_t* b = mb_blocks + n * 64;
                    int16_t original[64];
                    if (in.refine_levels) std::copy_n(b, 64, original);
                    int coded = k.quantise_non_intra(b, b, in.quantiser, mb.mquant);
                    if (in.refine_levels && coded)
                        coded = refine_quantised_block(original, b, false, in.quantiser, mb.mquant,
                                                       options);
                    cbp = 2 * cbp + coded;
                }
                if (cbp) mb_type |= kMbPattern;
            }
            mb.cbp = cbp;
            if (cbp && mb.mquant != prev_mquant) mb_type |= kMbQuant;

            if (i != 0 && i != g.mb_width - 1 && cbp == 0) {
                if (type == 2 && !(mb_type & kMbForward)) {
                    dc_predictor[0] = dc_predictor[1] = dc_predictor[2] = 0;
                    pmv[0][0] = pmv[0][1] = pmv[1][0] = pmv[1][1] = 0;
                    mb.mb_type = mb_type;
                    mb.skipped = 1;
                    ++pending_increment;
                    continue;
                }
                if (type == 3) {
                    const int previous = mbinfo[kk - 1].mb_type;
                    const int directions = kMbForward | kMbBackward;
                    bool same = mb.motion_type == 2 &&
                                (mb_type & directions) == (previous & directions) &&
                                !(mb_type & kMbIntra);
                    if (same && (mb_type & kMbForward))
                        same = mb.mv[0][0] == pmv[0][0] && mb.mv[0][1] == pmv[0][1];
                    if (same && (mb_type & kMbBackward))
                        same = mb.mv[1][0] == pmv[1][0] && mb.mv[1][1] == pmv[1][1];
                    if (same) {
                        mb.mb_type = mb_type;
                        mb.skipped = 1;
                        ++pending_increment;
                        continue;
                    }
                }
            }

            mb.skipped = 0;
            // A P picture has no type for a not-coded macroblock without motion compensation:
            // it is sent as forward-predicted with the zero vector.
            if (type == 2 && cbp == 0 && !(mb_type & kMbForward)) mb_type |= kMbForward;

            write_address_increment(w, pending_increment);
            pending_increment = 1;
            write_macroblock_type(w, type, mb_type);

            if ((mb_type & (kMbForward | kMbBackward)) && pic.frame_pred_frame_dct == 0)
                w.put_bits(static_cast<uint32_t>(mb.motion_type), 2);
            if (cbp && pic.frame_pred_frame_dct == 0) w.put_bits(0, 1);  // dct_type: frame DCT

            if (mb_type & kMbQuant) {
                w.put_bits(static_cast<uint32_t>(quantiser_scale_code(mb.mquant, pic.q_scale_type)),
                           5);
                prev_mquant = mb.mquant;
            }

            for (int d = 0; d < 2; ++d) {
                if (!(mb_type & (d == 0 ? kMbForward : kMbBackward))) continue;
                for (int t = 0; t < 2; ++t) {
                    write_motion_vector_component(w, mb.mv[d][t] - pmv[d][t], pic.f_code[d][t]);
                }
                pmv[d][0] = mb.mv[d][0];
                pmv[d][1] = mb.mv[d][1];
            }

            if (mb_type & kMbPattern) {
                write_coded_block_pattern(w, (cbp >> (block_count - 6)) & 63);
                if (block_count > 6)
                    w.put_bits(static_cast<uint32_t>(cbp) & ((1u << (block_count - 6)) - 1),
                               block_count - 6);
            }

            for (int n = 0; n < block_count; ++n) {
                if (!(cbp & (1 << (block_count - 1 - n)))) continue;
                const int16_t* b = mb_blocks + n * 64;
                bool ok;
                if (mb_type & kMbIntra) {
                    const int cc = n < 4 ? 0 : 1 + (n & 1);
                    ok = write_intra_block(w, b, cc == 0, dc_predictor[cc], options, error);
                } else {
                    ok = write_non_intra_block(w, b, options, error);
                }
                if (!ok) return false;
            }

            if (!(mb_type & kMbIntra)) dc_predictor[0] = dc_predictor[1] = dc_predictor[2] = 0;
            if ((mb_type & kMbIntra) || (type == 2 && !(mb_type & kMbForward))) {
                pmv[0][0] = pmv[0][1] = pmv[1][0] = pmv[1][1] = 0;
            }
            mb.mb_type = mb_type;
        }
        if (in.after_row) in.after_row(j + 1);
    }

    if (cbr && !chosen) rc.update_picture(type, w.bit_count());
    return true;
}

}  // namespace zentrova
