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

// The coding of one picture as a sequence of steps over its macroblocks; the members are
// the state carried from one macroblock to the next within a slice.
class PictureCoder {
  public:
    PictureCoder(BitWriter& writer, const PictureCodingInput& in, RateControl& rate_control,
                 MacroblockInfo* mbinfo, int16_t* blocks, std::string& error)
        : w_(writer),
          in_(in),
          s_(in.settings),
          pic_(in.picture),
          g_(in.geometry),
          rc_(rate_control),
          mbinfo_(mbinfo),
          blocks_(blocks),
          error_(error),
          mpeg1_(is_mpeg1_syntax(in.settings.system_type)),
          cbr_(in.settings.constant_bit_rate != 0),
          type_(in.picture.picture_coding_type),
          block_count_(in.geometry.block_count),
          chosen_(in.macroblock_mquants),
          options_{mpeg1_, in.picture.intra_vlc_format, in.picture.alternate_scan} {}

    bool code() {
        start_quantiser();
        write_picture_headers();
        prev_mquant_ = cbr_ && !chosen_ ? rc_.first_mquant(pic_.q_scale_type) : mquant_fixed_;
        for (int j = 0; j < g_.mb_height; ++j) {
            for (int i = 0; i < g_.mb_width; ++i) {
                if (i == 0) {
                    if (in_.before_row) in_.before_row(j);
                    write_slice_header(j);
                }
                if (!code_macroblock(i, j)) return false;
            }
            if (in_.after_row) in_.after_row(j + 1);
        }
        if (cbr_ && !chosen_) rc_.update_picture(type_, w_.bit_count());
        return true;
    }

  private:
    // The quantiser of a picture without a rate control (chosen per macroblock by the
    // caller, or one fixed scale for variable rate); constant rate starts its picture model.
    void start_quantiser() {
        if (chosen_) {
            mquant_fixed_ = chosen_[0];
        } else if (!cbr_) {
            const int code = in_.fixed_quantiser_scale_code > 0 ? in_.fixed_quantiser_scale_code
                                                                : s_.vbr_quantiser_scale_code;
            mquant_fixed_ =
                pic_.q_scale_type ? non_linear_mquant_table[static_cast<size_t>(code)] : 2 * code;
        } else {
            rc_.init_picture(type_, in_.current_luma, g_, mbinfo_, w_.bit_count());
        }
    }

    void write_picture_headers() {
        write_picture_header(w_, s_, pic_, [&]() -> int {
            if (!cbr_) return 0xFFFF;
            return rc_.compute_vbv_delay(type_, w_.bit_count());
        });
        if (!mpeg1_) write_picture_coding_extension(w_, s_, pic_);
    }

    // Every slice is one macroblock row and starts with a coded macroblock; the predictors
    // start again at each slice.
    void write_slice_header(int row) {
        w_.align_bits();
        if (!mpeg1_ && s_.vertical_size > 2800) {
            w_.put_bits(0x101u + static_cast<uint32_t>(row & 127), 32);
            w_.put_bits(static_cast<uint32_t>(row >> 7), 3);
        } else {
            w_.put_bits(0x101u + static_cast<uint32_t>(row), 32);
        }
        w_.put_bits(static_cast<uint32_t>(quantiser_scale_code(prev_mquant_, pic_.q_scale_type)),
                    5);
        w_.put_bits(0, 1);
        reset_dc_predictors();
        reset_motion_vector_predictors();
        pending_increment_ = 1;
    }

    bool code_macroblock(int i, int j) {
        const int index = j * g_.mb_width + i;
        MacroblockInfo& mb = mbinfo_[index];
        const size_t first_value = static_cast<size_t>(index) * block_count_ * 64;
        int16_t* mb_blocks = blocks_ + first_value;
        const int16_t* mb_coefficients =
            in_.coefficients ? in_.coefficients + first_value : mb_blocks;

        mb.mquant = macroblock_mquant(index);
        int mb_type = quantise_macroblock(mb, mb_coefficients, mb_blocks);
        const bool first_or_last = i == 0 || i == g_.mb_width - 1;
        if (!first_or_last && mb.cbp == 0 && skip_macroblock(index, mb, mb_type)) {
            mb.mb_type = mb_type;
            mb.skipped = 1;
            ++pending_increment_;
            return true;
        }
        mb.skipped = 0;
        // A P picture has no type for a not-coded macroblock without motion compensation:
        // it is sent as forward-predicted with the zero vector.
        if (type_ == PictureType::P && mb.cbp == 0 && !(mb_type & kMbForward))
            mb_type |= kMbForward;
        if (!write_macroblock(mb, mb_type, mb_blocks)) return false;
        mb.mb_type = mb_type;
        return true;
    }

    int macroblock_mquant(int index) {
        if (chosen_) return chosen_[index];
        return cbr_ ? rc_.mquant(index, pic_.q_scale_type, mbinfo_, w_.bit_count()) : mquant_fixed_;
    }

    // Quantises the macroblock's coefficients into its blocks (the same store, or apart)
    // and sets its coded block pattern; returns its type with the pattern and quantiser
    // flags the coded blocks need.
    int quantise_macroblock(MacroblockInfo& mb, const int16_t* mb_coefficients,
                            int16_t* mb_blocks) {
        const KernelTable& k = in_.kernels;
        int mb_type = mb.mb_type;
        int cbp = 0;
        // The refinement weighs levels against the coefficients: copied first when the
        // quantiser overwrites them.
        int16_t copy[64];
        const auto coefficients_of = [&](int n) {
            const int16_t* c = mb_coefficients + n * 64;
            if (!in_.refine_levels || c != mb_blocks + n * 64) return c;
            std::copy_n(c, 64, copy);
            return static_cast<const int16_t*>(copy);
        };
        if (mb_type & kMbIntra) {
            for (int n = 0; n < block_count_; ++n) {
                int16_t* b = mb_blocks + n * 64;
                const int16_t* original = coefficients_of(n);
                k.quantise_intra(mb_coefficients + n * 64, b, s_.intra_dc_precision, in_.quantiser,
                                 mb.mquant);
                scan_positions_[n] = in_.refine_levels
                                         ? refine_quantised_block(original, b, true, in_.quantiser,
                                                                  mb.mquant, options_)
                                         : nonzero_scan_positions(b, options_.alternate_scan);
            }
            cbp = (1 << block_count_) - 1;
        } else {
            for (int n = 0; n < block_count_; ++n) {
                int16_t* b = mb_blocks + n * 64;
                const int16_t* original = coefficients_of(n);
                int coded =
                    k.quantise_non_intra(mb_coefficients + n * 64, b, in_.quantiser, mb.mquant);
                if (coded) {
                    scan_positions_[n] =
                        in_.refine_levels
                            ? refine_quantised_block(original, b, false, in_.quantiser, mb.mquant,
                                                     options_)
                            : nonzero_scan_positions(b, options_.alternate_scan);
                    coded = scan_positions_[n] != 0;
                }
                cbp = 2 * cbp + coded;
            }
            if (cbp) mb_type |= kMbPattern;
        }
        mb.cbp = cbp;
        if (cbp && mb.mquant != prev_mquant_) mb_type |= kMbQuant;
        return mb_type;
    }

    // Whether a macroblock without coded blocks (neither first nor last of its slice) may be
    // skipped: in a P picture when it has no motion compensation, in a B picture when it
    // repeats the previous macroblock's directions and vectors. A skipped P macroblock
    // resets the predictors as a coded one without motion compensation would.
    bool skip_macroblock(int index, const MacroblockInfo& mb, int mb_type) {
        if (type_ == PictureType::P && !(mb_type & kMbForward)) {
            reset_dc_predictors();
            reset_motion_vector_predictors();
            return true;
        }
        if (type_ != PictureType::B) return false;
        // Decoders differ on how a skip repeats a field-based prediction, so none follows one.
        const MacroblockInfo& previous = mbinfo_[index - 1];
        const int directions = kMbForward | kMbBackward;
        bool same = mb.motion_type == 2 && previous.motion_type != 1 &&
                    (mb_type & directions) == (previous.mb_type & directions) &&
                    !(mb_type & kMbIntra);
        if (same && (mb_type & kMbForward))
            same = mb.mv[0][0] == pmv_[0][0][0] && mb.mv[0][1] == pmv_[0][0][1];
        if (same && (mb_type & kMbBackward))
            same = mb.mv[1][0] == pmv_[1][0][0] && mb.mv[1][1] == pmv_[1][0][1];
        return same;
    }

    // Address increment, type, motion and DCT types, quantiser, vectors, pattern and the
    // coded blocks; returns false after a value outside the syntax limits.
    bool write_macroblock(const MacroblockInfo& mb, int mb_type, const int16_t* mb_blocks) {
        const int cbp = mb.cbp;
        write_address_increment(w_, pending_increment_);
        pending_increment_ = 1;
        write_macroblock_type(w_, type_, mb_type);

        if ((mb_type & (kMbForward | kMbBackward)) && pic_.frame_pred_frame_dct == 0)
            w_.put_bits(static_cast<uint32_t>(mb.motion_type), 2);
        if (cbp && pic_.frame_pred_frame_dct == 0)
            w_.put_bits(static_cast<uint32_t>(mb.dct_type), 1);

        if (mb_type & kMbQuant) {
            w_.put_bits(static_cast<uint32_t>(quantiser_scale_code(mb.mquant, pic_.q_scale_type)),
                        5);
            prev_mquant_ = mb.mquant;
        }

        write_motion_vectors(mb, mb_type);

        if (mb_type & kMbPattern) {
            write_coded_block_pattern(w_, (cbp >> (block_count_ - 6)) & 63);
            if (block_count_ > 6)
                w_.put_bits(static_cast<uint32_t>(cbp) & ((1u << (block_count_ - 6)) - 1),
                            block_count_ - 6);
        }

        if (!write_coded_blocks(cbp, mb_type, mb_blocks)) return false;

        if (!(mb_type & kMbIntra)) reset_dc_predictors();
        if ((mb_type & kMbIntra) || (type_ == PictureType::P && !(mb_type & kMbForward)))
            reset_motion_vector_predictors();
        return true;
    }

    // A frame-based vector is predicted by the first predictor of its direction and becomes
    // both. Each field vector has its own predictor, kept in frame units: its vertical half is
    // what the field vector is coded against, and the field vector doubled is kept.
    void write_motion_vectors(const MacroblockInfo& mb, int mb_type) {
        for (int d = 0; d < 2; ++d) {
            if (!(mb_type & (d == 0 ? kMbForward : kMbBackward))) continue;
            if (mb.motion_type == 1) {
                for (int field = 0; field < 2; ++field) {
                    int* predictor = pmv_[d][field];
                    const int* v = mb.field_mv[d][field];
                    w_.put_bits(static_cast<uint32_t>(mb.field_select[d][field]), 1);
                    write_motion_vector_component(w_, v[0] - predictor[0], pic_.f_code[d][0]);
                    write_motion_vector_component(w_, v[1] - (predictor[1] >> 1),
                                                  pic_.f_code[d][1]);
                    predictor[0] = v[0];
                    predictor[1] = v[1] * 2;
                }
                continue;
            }
            for (int t = 0; t < 2; ++t) {
                write_motion_vector_component(w_, mb.mv[d][t] - pmv_[d][0][t], pic_.f_code[d][t]);
            }
            for (int field = 0; field < 2; ++field) {
                pmv_[d][field][0] = mb.mv[d][0];
                pmv_[d][field][1] = mb.mv[d][1];
            }
        }
    }

    bool write_coded_blocks(int cbp, int mb_type, const int16_t* mb_blocks) {
        for (int n = 0; n < block_count_; ++n) {
            if (!(cbp & (1 << (block_count_ - 1 - n)))) continue;
            const int16_t* b = mb_blocks + n * 64;
            bool ok;
            if (mb_type & kMbIntra) {
                const int cc = n < 4 ? 0 : 1 + (n & 1);
                ok = write_intra_block(w_, b, scan_positions_[n], cc == 0, dc_predictor_[cc],
                                       options_, error_);
            } else {
                ok = write_non_intra_block(w_, b, scan_positions_[n], options_, error_);
            }
            if (!ok) return false;
        }
        return true;
    }

    void reset_dc_predictors() { dc_predictor_[0] = dc_predictor_[1] = dc_predictor_[2] = 0; }
    void reset_motion_vector_predictors() {
        for (auto& direction : pmv_)
            for (auto& field : direction) field[0] = field[1] = 0;
    }

    BitWriter& w_;
    const PictureCodingInput& in_;
    const EncodingSettings& s_;
    const PictureState& pic_;
    const PictureGeometry& g_;
    RateControl& rc_;
    MacroblockInfo* mbinfo_;
    int16_t* blocks_;
    std::string& error_;
    const bool mpeg1_;
    const bool cbr_;
    const PictureType type_;
    const int block_count_;
    const int* chosen_;
    const BlockCodingOptions options_;

    // The scan positions of the current macroblock's non-zero levels, per block, from its
    // quantisation for its writing.
    uint64_t scan_positions_[12] = {};
    int mquant_fixed_ = 0;
    int prev_mquant_ = 0;
    int dc_predictor_[3] = {0, 0, 0};
    int pmv_[2][2][2] = {};  // [direction][field][component]
    int pending_increment_ = 1;
};

}  // namespace

bool encode_picture(BitWriter& w, const PictureCodingInput& in, RateControl& rc,
                    MacroblockInfo* mbinfo, int16_t* blocks, std::string& error) {
    return PictureCoder(w, in, rc, mbinfo, blocks, error).code();
}

}  // namespace zentrova
