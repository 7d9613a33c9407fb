#pragma once

// The field order of a video stream: what its first stored frame says (DV, two-field
// Motion-JPEG), else what the 'vprp' header states, else unknown.

#include "avi/avi_file.h"
#include "common/field_order.h"

namespace zentrova::avi {

FieldOrder stream_field_order(AviFile& file, int stream);

}  // namespace zentrova::avi
