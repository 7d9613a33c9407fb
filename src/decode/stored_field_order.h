#pragma once

// The field order a stored frame tells by itself, for the codings that carry it: a DV frame
// states in its video auxiliary data whether it is interlaced (standard-definition DV takes
// the bottom field first, NTSC and PAL alike); a Motion-JPEG frame coded as two half-height
// pictures is interlaced with the bottom field first (the first picture is woven into the
// bottom field), and an 'AVI1' picture of the whole frame says whether it is interlaced.

#include <cstdint>
#include <span>

#include "common/field_order.h"

namespace zentrova::decode {

// Unknown for other codings and for frames that do not say.
FieldOrder field_order_of_frame(uint32_t compression, std::span<const uint8_t> frame,
                                uint32_t frame_height);

}  // namespace zentrova::decode
