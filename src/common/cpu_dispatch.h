#pragma once

// How the encoder picks its inner loops, for video and audio alike.
//
// Two separate choices:
// - The arithmetic decides the values: "fixed" is the 16-bit fixed-point arithmetic of the
//   vector kernels, "reference" the plain integer and floating-point one. A file encodes to
//   the same bytes on every processor for a given arithmetic.
// - The instruction-set level decides the speed only: each module's kernel table is filled
//   in layers (plain C++, then SSE2, AVX2, AVX-512), every layer replacing the slots it has
//   a twin for, so every level computes exactly what the C++ kernels compute.
//
// Environment overrides:
//   ZENTROVA_ARITHMETIC=fixed|reference  the arithmetic (default: fixed where the processor
//                                        has the x86 vector unit, reference elsewhere);
//   ZENTROVA_KERNELS=reference           the older spelling of ZENTROVA_ARITHMETIC=reference;
//   ZENTROVA_CPU=c|sse2|avx2|avx512      caps the instruction-set level.

#include <optional>
#include <string_view>

namespace zentrova {

enum class Arithmetic { fixed, reference };

enum class CpuLevel { c, sse2, avx2, avx512 };

inline constexpr CpuLevel kCpuLevels[] = {CpuLevel::c, CpuLevel::sse2, CpuLevel::avx2,
                                          CpuLevel::avx512};

const char* arithmetic_name(Arithmetic arithmetic);
const char* cpu_level_name(CpuLevel level);
std::optional<Arithmetic> parse_arithmetic(std::string_view text);
std::optional<CpuLevel> parse_cpu_level(std::string_view text);

// The highest level this processor runs (c on processors without x86 vector kernels).
CpuLevel detected_cpu_level();

// The level the kernel tables use: the detected one, capped by ZENTROVA_CPU. Read on every
// call (once per job), so a test may change the cap between encodes.
CpuLevel active_cpu_level();

// The arithmetic of this job: ZENTROVA_ARITHMETIC (or ZENTROVA_KERNELS=reference), else the
// processor check. The check looks at the processor, never at the cap, so capping the level
// keeps the bytes.
Arithmetic active_arithmetic();

// True when `level` is at most `cap` (levels are ordered c < sse2 < avx2 < avx512).
inline bool level_at_most(CpuLevel level, CpuLevel cap) {
    return static_cast<int>(level) <= static_cast<int>(cap);
}

}  // namespace zentrova
