#pragma once

// Code tables of the picture data: the variable-length codes of ISO/IEC 13818-2 Annex B
// (equal to ISO/IEC 11172-2 Annex B where both define them) and the two scan orders.
// Every table is indexed directly by the coded value, so writing a code is one lookup.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/picture_type.h"

namespace zentrova {

// A code word: `length` bits of `bits`, most significant first; length 0 = no code.
struct VlcCode {
    uint16_t bits = 0;
    uint8_t length = 0;
};

// macroblock_address_increment 1..33 (entry 0 unused).
extern const std::array<VlcCode, 34> kAddressIncrementCodes;
inline constexpr VlcCode kMacroblockEscape = {0x08, 11};  // 0000 0001 000

// macroblock_type by picture type (0 = I, 1 = P, 2 = B) and by the flag value
// 1 intra + 2 pattern + 4 backward + 8 forward + 16 quant.
extern const std::array<std::array<VlcCode, 32>, 3> kMacroblockTypeCodes;
inline constexpr int kMbIntra = 1;
inline constexpr int kMbPattern = 2;
inline constexpr int kMbBackward = 4;
inline constexpr int kMbForward = 8;
inline constexpr int kMbQuant = 16;

// Length of the macroblock_type code for the flags in a picture of the given type.
inline int macroblock_type_bits(PictureType picture_coding_type, int mb_type) {
    return kMacroblockTypeCodes[picture_type_index(picture_coding_type)]
                               [static_cast<size_t>(mb_type)]
                                   .length;
}

// coded_block_pattern_420 0..63 (block 0 in bit 5); value 0 is the MPEG-2-only 9-bit code.
extern const std::array<VlcCode, 64> kCodedBlockPatternCodes;

// |motion_code| 0..16 without the sign bit.
extern const std::array<VlcCode, 17> kMotionCodeCodes;

// dct_dc_size 0..11.
extern const std::array<VlcCode, 12> kDcSizeLuminanceCodes;
extern const std::array<VlcCode, 12> kDcSizeChrominanceCodes;

// DCT coefficient codes without the sign bit: [0] Table B.14, [1] Table B.15, by run 0..31
// and |level| 0..40. Only run 0-1 with level 1-40 and run 2-31 with level 1-5 may be looked up.
extern const std::array<std::array<std::array<VlcCode, 41>, 32>, 2> kCoefficientCodes;
inline constexpr VlcCode kEndOfBlockTableZero = {0x2, 2};  // 10
inline constexpr VlcCode kEndOfBlockTableOne = {0x6, 4};   // 0110
inline constexpr VlcCode kCoefficientEscape = {0x1, 6};    // 000001

inline constexpr bool coefficient_lookup_allowed(int run, int level) {
    return run >= 0 && level >= 1 && ((run <= 1 && level <= 40) || (run <= 31 && level <= 5));
}

// Scan position -> raster index: [0] zigzag, [1] alternate scan.
inline constexpr std::array<std::array<uint8_t, 64>, 2> kScanOrders = {{
    {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63},
    {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
     4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
     52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63},
}};

}  // namespace zentrova
