#pragma once

// Picture types with the values the picture header codes them by. The encoder codes I, P
// and B pictures; a scanned stream may also hold D pictures (MPEG-1 DC-only pictures) or a
// forbidden value, which the scanners keep as read and check with is_known_picture_type.

#include <cstddef>
#include <cstdint>

namespace zentrova {

enum class PictureType : uint8_t { I = 1, P = 2, B = 3, D = 4 };

// The 3-bit picture_coding_type field.
constexpr uint32_t coded_value(PictureType type) {
    return static_cast<uint32_t>(type);
}
constexpr PictureType picture_type_from_code(uint32_t code) {
    return static_cast<PictureType>(code);
}
constexpr bool is_known_picture_type(PictureType type) {
    return type >= PictureType::I && type <= PictureType::D;
}
// Per-type tables are indexed from 0 in the order I, P, B (, D).
constexpr size_t picture_type_index(PictureType type) {
    return static_cast<size_t>(type) - 1;
}

}  // namespace zentrova
