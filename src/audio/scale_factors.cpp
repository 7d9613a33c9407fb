#include "audio/scale_factors.h"

#include <cmath>

#include "audio/audio_tables.h"

namespace zentrova::audio {

int scale_factor_index(double peak) {
    // The table with one entry past its end that covers nothing, so that the binary search
    // may step onto index 63 and silence ends at 62.
    static const std::array<double, 64> table = [] {
        std::array<double, 64> t{};
        for (std::size_t j = 0; j < 63; ++j) t[j] = kScaleFactorValues[j];
        t[63] = -1.0;
        return t;
    }();
    int j = 32;
    for (int step = 16; step > 0; step /= 2)
        j += table[static_cast<std::size_t>(j)] >= peak ? step : -step;
    if (!(table[static_cast<std::size_t>(j)] >= peak)) --j;  // ends on the answer or one above
    if (j < 0) j = 0;
    return j > 62 ? 62 : j;
}

int scale_factor_index_of(const double* samples, int stride) {
    double peak = 0.0;
    for (int i = 0; i < 12; ++i) {
        const double m = std::fabs(samples[i * stride]);
        if (m > peak) peak = m;
    }
    return scale_factor_index(peak);
}

void scale_factor_indices(const std::array<std::array<double, 32>, 12>& samples, int count,
                          int32_t* indices) {
    // Peaks of all subbands together, a row at a time.
    double peak[32] = {};
    for (const auto& row : samples)
        for (int sb = 0; sb < 32; ++sb) {
            const double m = std::fabs(row[static_cast<std::size_t>(sb)]);
            peak[sb] = m > peak[sb] ? m : peak[sb];
        }
    for (int sb = 0; sb < count; ++sb) indices[sb] = scale_factor_index(peak[sb]);
}

namespace {

int difference_class(int d) {
    if (d <= -3) return 0;
    if (d < 0) return 1;
    if (d == 0) return 2;
    if (d < 3) return 3;
    return 4;
}

enum Pattern { k123, k122, k133, k113, k111, k222, k333, k444 };

constexpr Pattern kPatterns[5][5] = {
    {k123, k122, k122, k133, k123}, {k113, k111, k111, k444, k113}, {k111, k111, k111, k333, k113},
    {k222, k222, k222, k333, k123}, {k123, k122, k122, k133, k123},
};

}  // namespace

int choose_scfsi(std::array<int, 3>& scf) {
    const Pattern p =
        kPatterns[difference_class(scf[0] - scf[1])][difference_class(scf[1] - scf[2])];
    switch (p) {
        case k123:
            return 0;
        case k122:
            scf[2] = scf[1];
            return 3;
        case k133:
            scf[1] = scf[2];
            return 3;
        case k113:
            scf[1] = scf[0];
            return 1;
        case k111:
            scf[1] = scf[2] = scf[0];
            return 2;
        case k222:
            scf[0] = scf[2] = scf[1];
            return 2;
        case k333:
            scf[0] = scf[1] = scf[2];
            return 2;
        case k444:
            if (scf[2] < scf[0]) scf[0] = scf[2];
            scf[1] = scf[2] = scf[0];
            return 2;
    }
    return 0;
}

}  // namespace zentrova::audio
