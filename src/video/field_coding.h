#pragma once

// How a job codes the fields of its source. An interlaced source coded by MPEG-2 keeps its
// fields apart: the pictures are marked interlaced and say which field comes first, so a
// player shows them in the order they were taken. MPEG-1 has no fields, and a picture scaled
// vertically mixes the lines of both fields: then the fields are coded together, as one
// progressive picture.

#include <string>

#include "common/field_order.h"
#include "common/output_frame.h"

namespace zentrova {

struct FieldCoding {
    bool interlaced = false;       // progressive_sequence and progressive_frame 0
    bool top_field_first = false;  // of the coded picture
    std::string log_line;          // what is done, for the job log; empty for other sources
};

FieldCoding choose_field_coding(FieldOrder source, bool mpeg1, const FramePlan& plan);

}  // namespace zentrova
