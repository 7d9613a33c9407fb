#pragma once

// Codes one picture whose motion estimation, prediction and forward transform are done:
// picture header (and picture coding extension for MPEG-2), one slice per macroblock row,
// each macroblock's quantiser, the quantisation of its blocks, the skipping decisions, and
// the macroblock headers, vectors, patterns and coefficients. The block store holds DCT
// coefficients before and quantised levels after, unless the coefficients are kept apart.

#include <cstdint>
#include <functional>
#include <string>

#include "common/encoding_settings.h"
#include "video/core/bit_writer.h"
#include "video/core/headers.h"
#include "video/core/kernels.h"
#include "video/core/macroblock_info.h"
#include "video/rate_control.h"

namespace zentrova {

struct PictureCodingInput {
    const EncodingSettings& settings;  // the job's prepared settings
    const PictureState& picture;
    const PictureGeometry& geometry;
    const KernelTable& kernels;
    const QuantiserSetup& quantiser;
    // Input picture, for the rate control's activities; null when the caller has put them
    // into mbinfo[].act already.
    const uint8_t* current_luma;
    // For a caller that analyses rows while earlier ones are coded (both may be empty):
    // called before macroblock row `row` is coded, and after rows 0..count-1 are.
    std::function<void(int row)> before_row = {};
    std::function<void(int count)> after_row = {};
    // Variable rate: the picture's quantiser_scale_code; 0 takes the settings'
    // vbr_quantiser_scale_code.
    int fixed_quantiser_scale_code = 0;
    // Every macroblock's mquant, chosen by the caller (High mode); null: the rate control's
    // (constant rate) or the fixed quantiser (variable rate).
    const int* macroblock_mquants = nullptr;
    // High mode: every quantised block is refined for rate and distortion together
    // (refine_quantised_block).
    bool refine_levels = false;
    // The DCT coefficients (laid out as the block store), left unchanged so that the picture
    // can be coded again from them: the levels go into the block store. Null: the block
    // store holds the coefficients and is quantised in place.
    const int16_t* coefficients = nullptr;
};

// Returns false after a coefficient or DC value outside the syntax limits; `error` holds
// the text and nothing more is written. The caller ends the picture in the rate control's
// buffer model and per-second counter (vbv_end_of_picture, measure_second_window) once the
// picture is final.
bool encode_picture(BitWriter& writer, const PictureCodingInput& in, RateControl& rate_control,
                    MacroblockInfo* mbinfo, int16_t* blocks, std::string& error);

}  // namespace zentrova
