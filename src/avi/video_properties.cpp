/*
 * Reads the field count from a 'vprp' chunk and, for two fields, each field's start line, then
 * names the field order from them.
 */
#include "avi/video_properties.h"

#include "avi/byte_order.h"

namespace zentrova::avi {

namespace {
constexpr size_t kFieldCountAt = 32;  // nbFieldPerFrame
constexpr size_t kFieldsAt = 36;      // the VIDEO_FIELD_DESC entries
constexpr size_t kFieldDescBytes = 32;
constexpr size_t kStartLineAt = 28;  // VideoYValidStartLine within a field entry
}  // namespace

FieldOrder field_order_from_vprp(std::span<const uint8_t> vprp) {
    if (vprp.size() < kFieldCountAt + 4) return FieldOrder::unknown;
    const uint32_t fields = le::u32(vprp.data() + kFieldCountAt);
    if (fields == 1) return FieldOrder::progressive;
    // Both field entries must fit: the second field's start line ends at byte 36 + 32 + 28 + 4 =
    // 100.
    if (fields != 2 || vprp.size() < kFieldsAt + 2 * kFieldDescBytes) return FieldOrder::unknown;
    const uint32_t first = le::u32(vprp.data() + kFieldsAt + kStartLineAt);
    const uint32_t second = le::u32(vprp.data() + kFieldsAt + kFieldDescBytes + kStartLineAt);
    if (first == second) return FieldOrder::unknown;
    return first < second ? FieldOrder::top_first : FieldOrder::bottom_first;
}

}  // namespace zentrova::avi
