#pragma once

#include <cstdint>

namespace zentrova {

// Multiplexer times are 27 MHz tick counts held as doubles.
inline constexpr double kTicksPerSecond = 27000000.0;

// A time stamp as the system layer codes it: a 33-bit 90 kHz base (bit 32 in msb, the
// low 32 bits in lsb) and a 27 MHz extension 0..299 that only the MPEG-2 family uses.
struct Timecode {
    uint32_t msb = 0;
    uint32_t lsb = 0;
    uint32_t ext = 0;

    // Negative times (only a damaged stream produces them) clamp to 0; bases beyond 33
    // bits wrap as the 33-bit field does.
    static Timecode from_ticks(double ticks, bool with_extension);
    double to_ticks() const;
    // The 33-bit 90 kHz base.
    uint64_t base() const { return (static_cast<uint64_t>(msb & 1u) << 32) | lsb; }

    bool operator==(const Timecode&) const = default;
};

Timecode add_timecodes(const Timecode& a, const Timecode& b, bool with_extension);
// True when `a` is not earlier than `b`.
bool not_earlier(const Timecode& a, const Timecode& b);

}  // namespace zentrova
