/*
 * Converts between 27 MHz tick counts held as doubles and the split 33-bit base plus extension
 * form, and adds or compares times by going through ticks.
 */
#include "mux/timecode.h"

#include <cmath>

namespace zentrova {

Timecode Timecode::from_ticks(double ticks, bool with_extension) {
    Timecode t;
    if (!(ticks > 0.0)) return t;                    // also catches NaN
    // Reducing modulo 2^33 × 300 ticks makes the base wrap as the 33-bit field does, e.g. 2^33 ×
    // 300 + 600 ticks gives base 2.
    constexpr double kLimit = 8589934592.0 * 300.0;  // 2^33 bases
    if (ticks >= kLimit) ticks = std::fmod(ticks, kLimit);
    const double whole = std::floor(ticks);
    const uint64_t base = static_cast<uint64_t>(std::floor(ticks / 300.0));
    t.msb = static_cast<uint32_t>(base >> 32);
    t.lsb = static_cast<uint32_t>(base & 0xFFFFFFFFu);
    // The extension is the tick remainder modulo 300, e.g. 1000 ticks give base 3 and ext 100;
    // without the extension those 100 ticks are dropped.
    t.ext = with_extension ? static_cast<uint32_t>(std::fmod(whole, 300.0)) : 0;
    return t;
}

double Timecode::to_ticks() const {
    return (static_cast<double>(msb) * 4294967296.0 + static_cast<double>(lsb)) * 300.0 +
           static_cast<double>(ext);
}

Timecode add_timecodes(const Timecode& a, const Timecode& b, bool with_extension) {
    return Timecode::from_ticks(a.to_ticks() + b.to_ticks(), with_extension);
}

bool not_earlier(const Timecode& a, const Timecode& b) {
    return a.to_ticks() >= b.to_ticks();
}

}  // namespace zentrova
