#pragma once

// Writers of the macroblock layer: address increment, macroblock_type, motion vectors and
// coded_block_pattern. Templates over the bit writer, as in coefficient_coding.h.

#include <cstdint>
#include <cstdlib>

#include "common/picture_type.h"
#include "video/core/vlc_tables.h"

namespace zentrova {

// macroblock_address_increment, with one macroblock_escape per 33 beyond the first 33.
template <class Writer>
inline void write_address_increment(Writer& w, int increment) {
    while (increment > 33) {
        w.put_bits(kMacroblockEscape.bits, kMacroblockEscape.length);
        increment -= 33;
    }
    const VlcCode code = kAddressIncrementCodes[increment];
    w.put_bits(code.bits, code.length);
}

// mb_type the flag value 0..31.
template <class Writer>
inline void write_macroblock_type(Writer& w, PictureType picture_coding_type, int mb_type) {
    const VlcCode code = kMacroblockTypeCodes[picture_type_index(picture_coding_type)][mb_type];
    w.put_bits(code.bits, code.length);
}

// motion_code with its sign bit.
template <class Writer>
inline void write_motion_code(Writer& w, int motion_code) {
    const VlcCode code = kMotionCodeCodes[std::abs(motion_code)];
    if (motion_code == 0) {
        w.put_bits(code.bits, code.length);
    } else {
        w.put_bits((static_cast<uint32_t>(code.bits) << 1) | (motion_code < 0 ? 1u : 0u),
                   code.length + 1);
    }
}

// One vector component difference (half samples) as motion_code and motion_residual, the
// reverse of the decoder's reconstruction: the difference wraps into -16f..16f-1.
template <class Writer>
inline void write_motion_vector_component(Writer& w, int delta, int f_code) {
    const int r_size = f_code - 1;
    const int f = 1 << r_size;
    const int low = -16 * f;
    const int high = 16 * f - 1;
    const int range = 32 * f;
    if (delta > high) {
        delta -= range;
    } else if (delta < low) {
        delta += range;
    }
    const int temp = std::abs(delta) + f - 1;
    int motion_code = temp >> r_size;
    if (delta < 0) motion_code = -motion_code;
    write_motion_code(w, motion_code);
    if (r_size != 0 && motion_code != 0) {
        w.put_bits(static_cast<uint32_t>(temp & (f - 1)), r_size);
    }
}

// Bits write_motion_vector_component spends on a difference, for cost estimates.
inline int motion_vector_component_bits(int delta, int f_code) {
    const int r_size = f_code - 1;
    const int f = 1 << r_size;
    if (delta > 16 * f - 1) {
        delta -= 32 * f;
    } else if (delta < -16 * f) {
        delta += 32 * f;
    }
    const int motion_code = (std::abs(delta) + f - 1) >> r_size;
    if (motion_code == 0) return kMotionCodeCodes[0].length;
    return kMotionCodeCodes[motion_code].length + 1 + r_size;
}

// coded_block_pattern_420 (cbp6: block 0 in bit 5).
template <class Writer>
inline void write_coded_block_pattern(Writer& w, int cbp6) {
    const VlcCode code = kCodedBlockPatternCodes[cbp6];
    w.put_bits(code.bits, code.length);
}

}  // namespace zentrova
