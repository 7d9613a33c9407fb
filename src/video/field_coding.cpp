/*
 * Decides whether an interlaced source is coded as interlaced MPEG-2 frames, and which field comes
 * first.
 */
#include "video/field_coding.h"

namespace zentrova {

FieldCoding choose_field_coding(FieldOrder source, bool mpeg1, const FramePlan& plan) {
    FieldCoding coding;
    if (!is_interlaced(source)) return coding;
    const std::string head = std::string("      Interlaced source, ") + field_order_text(source);
    if (mpeg1) {
        coding.log_line = head + ": MPEG-1 has no fields, both fields are coded together";
        return coding;
    }
    if (plan.scaled && plan.source.height != plan.picture.height) {
        coding.log_line = head + ": scaled vertically, both fields are coded together";
        return coding;
    }
    // A source line that lands an odd number of lines lower moves to the other field.
    const bool moved = ((plan.picture.y - plan.source.y) & 1) != 0;
    // Example: a top-first source with picture.y - source.y = 1 gives moved true, so top_first is
    // false and the coded picture is bottom field first.
    const bool top_first = (source == FieldOrder::top_first) != moved;
    coding.interlaced = true;
    coding.top_field_first = top_first;
    coding.log_line = head + ": coded as interlaced frames, " +
                      (top_first ? "top field first" : "bottom field first");
    return coding;
}

}  // namespace zentrova
