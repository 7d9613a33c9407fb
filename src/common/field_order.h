#pragma once

// How the two fields of a source frame were taken: at one instant (progressive) or one after
// the other, and then which comes first. MPEG-2 frame pictures can say so in their headers.

namespace zentrova {

enum class FieldOrder { unknown, progressive, top_first, bottom_first };

inline bool is_interlaced(FieldOrder order) {
    return order == FieldOrder::top_first || order == FieldOrder::bottom_first;
}

// The words probe and the job log use.
inline const char* field_order_text(FieldOrder order) {
    switch (order) {
        case FieldOrder::progressive:
            return "progressive";
        case FieldOrder::top_first:
            return "top field first";
        case FieldOrder::bottom_first:
            return "bottom field first";
        case FieldOrder::unknown:
            break;
    }
    return "unknown";
}

}  // namespace zentrova
