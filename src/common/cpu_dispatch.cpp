/*
 * Picks the instruction-set level and the arithmetic for a job from the processor and from
 * environment variables. On x86-64, detection uses the compiler's CPU builtins. The active level
 * is the detected one, lowered by ZENTROVA_CPU. The arithmetic comes from ZENTROVA_ARITHMETIC,
 * then ZENTROVA_KERNELS, then detection, and each call reads the environment afresh.
 */
#include "common/cpu_dispatch.h"

#include <cstdlib>

namespace zentrova {

namespace {

// An unset or empty variable counts as absent, so ZENTROVA_CPU= with no value falls back to
// detection.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

const char* arithmetic_name(Arithmetic arithmetic) {
    return arithmetic == Arithmetic::fixed ? "fixed" : "reference";
}

const char* cpu_level_name(CpuLevel level) {
    switch (level) {
        case CpuLevel::c:
            return "c";
        case CpuLevel::sse2:
            return "sse2";
        case CpuLevel::avx2:
            return "avx2";
        case CpuLevel::avx512:
            return "avx512";
    }
    return "unknown";
}

std::optional<Arithmetic> parse_arithmetic(std::string_view text) {
    if (text == "fixed") return Arithmetic::fixed;
    if (text == "reference") return Arithmetic::reference;
    return std::nullopt;
}

std::optional<CpuLevel> parse_cpu_level(std::string_view text) {
    for (CpuLevel level : kCpuLevels)
        if (text == cpu_level_name(level)) return level;
    return std::nullopt;
}

CpuLevel detected_cpu_level() {
#if defined(__x86_64__)
    // SSE2 is part of x86-64; the rest needs a look at the processor. The explicit init makes
    // the check safe even from static initialisers that run before the compiler's own.
    __builtin_cpu_init();
    // The AVX2 level needs both AVX2 and FMA; a processor with only one of them stays at SSE2.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return CpuLevel::sse2;
    return __builtin_cpu_supports("avx512f") ? CpuLevel::avx512 : CpuLevel::avx2;
#else
    return CpuLevel::c;
#endif
}

CpuLevel active_cpu_level() {
    const CpuLevel detected = detected_cpu_level();
    if (const char* cap = environment("ZENTROVA_CPU")) {
        const std::optional<CpuLevel> level = parse_cpu_level(cap);
        // An unknown name, or a cap above the detected level, is ignored: ZENTROVA_CPU=avx512 on
        // an AVX2 processor still gives avx2.
        if (level && level_at_most(*level, detected)) return *level;
    }
    return detected;
}

Arithmetic active_arithmetic() {
    if (const char* forced = environment("ZENTROVA_ARITHMETIC")) {
        if (const std::optional<Arithmetic> arithmetic = parse_arithmetic(forced))
            return *arithmetic;
    }
    if (const char* old = environment("ZENTROVA_KERNELS")) {
        // Only the value reference counts here; any other value of the older variable falls
        // through to detection.
        if (std::string_view(old) == "reference") return Arithmetic::reference;
    }
    return detected_cpu_level() == CpuLevel::c ? Arithmetic::reference : Arithmetic::fixed;
}

}  // namespace zentrova
