#pragma once

#include <cstdint>
#include <cstring>

// Little-endian field access for the packed on-disk structures: fields sit at any
// alignment, so they are assembled byte by byte, never read through a cast struct.
namespace zentrova::avi::le {

inline uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t u64(const uint8_t* p) {
    return static_cast<uint64_t>(u32(p)) | static_cast<uint64_t>(u32(p + 4)) << 32;
}
inline int16_t i16(const uint8_t* p) {
    return static_cast<int16_t>(u16(p));
}
inline int32_t i32(const uint8_t* p) {
    return static_cast<int32_t>(u32(p));
}

inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace zentrova::avi::le
