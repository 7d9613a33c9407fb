#pragma once

#include <cstdint>

namespace zentrova {

// Output stream kind. Values below Mpeg2 use MPEG-1 (ISO/IEC 11172) syntax.
enum class SystemType : int32_t {
    Mpeg1 = 0,
    Vcd = 1,
    Mpeg2 = 2,
    Reserved = 3,  // never produced by a preset
    Dvd = 4,
};

constexpr bool is_mpeg1_syntax(SystemType t) { return static_cast<int32_t>(t) < 2; }

}  // namespace zentrova
