#pragma once

// Frames stored by a codec instead of as DIB rows: raw YUV layouts made from the RGB test
// picture with BT.601 studio-range coefficients, and Motion-JPEG made with libjpeg-turbo's
// compressor and DV with libdv's encoder (test inputs only).

#include <cstdint>
#include <vector>

#include "avigen/avi_desc.h"

namespace avigen {

// Whether avigen writes real coded frames for this compression code (else: filler bytes).
// DV ('dvsd') needs a 720x480 or 720x576 picture.
bool codes_frames(uint32_t compression);

// biBitCount written for the code (16 for packed 4:2:2, 12 for 4:2:0, 8 for luma only, 24
// for Motion-JPEG).
uint16_t coded_bit_count(uint32_t compression);

// Frame n as the codec stores it.
std::vector<uint8_t> coded_frame(const AviDesc& desc, uint32_t n);

// Frame n as planar 4:2:0 (Y, then Cb, then Cr), studio range.
std::vector<uint8_t> i420_frame(const AviDesc& desc, uint32_t n);

// Studio-range Y, Cb, Cr of one RGB pixel, rounded.
void rgb_to_studio(int r, int g, int b, uint8_t& y, uint8_t& cb, uint8_t& cr);

}  // namespace avigen
