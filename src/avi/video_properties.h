#pragma once

// The field layout an OpenDML video properties header ('vprp') states: one field per frame is
// a progressive picture; two fields are interlaced, listed in the order they were taken, each
// with the first line of the frame it starts on.

#include <cstdint>
#include <span>

#include "common/field_order.h"

namespace zentrova::avi {

// `vprp` is the chunk's data. Two fields whose start lines do not tell which is on top give
// unknown, as does a header too short to hold its fields.
FieldOrder field_order_from_vprp(std::span<const uint8_t> vprp);

}  // namespace zentrova::avi
