#include "audio/scale_factors.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "audio/audio_tables.h"

namespace zentrova::audio {

namespace {

// The table with one entry past its end that covers nothing, so that a step up from 62
// never succeeds.
const std::array<double, 64>& covering_table() {
    static const std::array<double, 64> table = [] {
        std::array<double, 64> t{};
        for (std::size_t j = 0; j < 63; ++j) t[j] = kScaleFactorValues[j];
        t[63] = -1.0;
        return t;
    }();
    return table;
}

// Mantissa bits of 2^(1/3) and 2^(2/3), the steps of the table within one octave.
constexpr uint64_t kMantissaMask = (uint64_t{1} << 52) - 1;
const uint64_t kCubeRoot2Mantissa = std::bit_cast<uint64_t>(1.2599210498948732) & kMantissaMask;
const uint64_t kCubeRoot4Mantissa = std::bit_cast<uint64_t>(1.5874010519681994) & kMantissaMask;

}  // namespace

int scale_factor_index(double peak) {
    // The table halves every three entries, so the answer is 3 - 3 log2(peak) rounded down;
    // it is read from the exponent and mantissa of peak, then checked against the table
    // itself in both directions, which mends the rounding of the table's values. Without
    // data-dependent branches: peaks jump from one subband to the next.
    const std::array<double, 64>& table = covering_table();
    const auto bits = std::bit_cast<uint64_t>(peak);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    const uint64_t mantissa = bits & kMantissaMask;
    int j = 3 - 3 * exponent - static_cast<int>(mantissa != 0) -
            static_cast<int>(mantissa > kCubeRoot2Mantissa) -
            static_cast<int>(mantissa > kCubeRoot4Mantissa);
    j = j < 0 ? 0 : (j > 62 ? 62 : j);
    j += table[static_cast<std::size_t>(j + 1)] >= peak ? 1 : 0;
    j -= (j > 0 && !(table[static_cast<std::size_t>(j)] >= peak)) ? 1 : 0;
    return j;
}

int scale_factor_index_of(const double* samples, int stride) {
    double peak = 0.0;
    for (int i = 0; i < 12; ++i) {
        const double m = std::fabs(samples[i * stride]);
        if (m > peak) peak = m;
    }
    return scale_factor_index(peak);
}

void scale_factor_indices_of_rows(const double* rows, int count, int32_t* indices) {
    // Peaks of all subbands together, a row at a time.
    double peak[32] = {};
    for (int s = 0; s < 12; ++s)
        for (int sb = 0; sb < 32; ++sb) {
            const double m = std::fabs(rows[32 * s + sb]);
            peak[sb] = m > peak[sb] ? m : peak[sb];
        }
    for (int sb = 0; sb < count; ++sb) indices[sb] = scale_factor_index(peak[sb]);
}

void scale_factor_indices(const std::array<std::array<double, 32>, 12>& samples, int count,
                          int32_t* indices, const AudioKernels& kernels) {
    kernels.scale_factor_indices(samples.front().data(), count, indices);
}

namespace {

// Class of a scale factor difference: 0 for d <= -3, 1 for -3 < d < 0, 2 for 0, 3 for
// 0 < d < 3, 4 for d >= 3.
int difference_class(int d) {
    return static_cast<int>(d > -3) + static_cast<int>(d >= 0) + static_cast<int>(d > 0) +
           static_cast<int>(d >= 3);
}

// What each transmission pattern sends: its scfsi and, per part, which value the part takes
// (0, 1, 2: the index of that part; 3: the smaller of parts 0 and 2).
struct PatternAction {
    int scfsi;
    int source[3];
};

constexpr PatternAction k123 = {0, {0, 1, 2}};
constexpr PatternAction k122 = {3, {0, 1, 1}};
constexpr PatternAction k133 = {3, {0, 2, 2}};
constexpr PatternAction k113 = {1, {0, 0, 2}};
constexpr PatternAction k111 = {2, {0, 0, 0}};
constexpr PatternAction k222 = {2, {1, 1, 1}};
constexpr PatternAction k333 = {2, {2, 2, 2}};
constexpr PatternAction k444 = {2, {3, 3, 3}};

// Rows: class of scf0 - scf1; columns: class of scf1 - scf2.
constexpr PatternAction kPatterns[5][5] = {
    {k123, k122, k122, k133, k123}, {k113, k111, k111, k444, k113}, {k111, k111, k111, k333, k113},
    {k222, k222, k222, k333, k123}, {k123, k122, k122, k133, k123},
};

}  // namespace

int choose_scfsi(std::array<int, 3>& scf) {
    // A table instead of a switch: the pattern changes from subband to subband.
    const PatternAction& p =
        kPatterns[difference_class(scf[0] - scf[1])][difference_class(scf[1] - scf[2])];
    const int values[4] = {scf[0], scf[1], scf[2], scf[2] < scf[0] ? scf[2] : scf[0]};
    for (int part = 0; part < 3; ++part)
        scf[static_cast<std::size_t>(part)] = values[p.source[part]];
    return p.scfsi;
}

}  // namespace zentrova::audio
