/*
 * Builds the tables of audio kernels: plain C++ kernels for the analysis filterbank, quantisation
 * and the psychoacoustic model's transform, spectrum, unpredictability and spreading steps, with
 * AVX2 and AVX-512 versions laid over them on x86-64. Each table and constant is built once, in a
 * function-local static on first use, and returned by reference, so callers can keep pointers to
 * it for the whole run. Every public accessor goes through audio_kernels_for, which clamps the
 * requested level to the detected one.
 */
#include "audio/audio_kernels.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string_view>

#include "audio/audio_tables.h"
#include "audio/scale_factors.h"
#if defined(__x86_64__)
#include "audio/x86/audio_kernels_x86.h"
#endif

namespace zentrova::audio {

// With n = 0 the cosine is 1 for every k, so column 0 holds only ones; the other entries are
// rounded to multiples of 1e-9.
const MatrixingTable& matrixing_table() {
    static const MatrixingTable table = [] {
        MatrixingTable t{};
        for (int k = 0; k < 16; ++k) {
            for (int n = 0; n < 32; ++n) {
                const double c = std::cos((2 * k + 1) * n * std::numbers::pi / 64.0);
                t[k][n] = std::round(c * 1e9) * 1e-9;  // std::round: half away from zero
            }
        }
        return t;
    }();
    return table;
}

namespace {

// The order is reversed: s(0), the oldest sample, lands at fifo[31] and s(31) at fifo[0]. Dividing
// by 32768 maps -32768 to exactly -1.0.
void push_reference(const int16_t* samples, double* fifo) {
    for (int n = 0; n < 32; ++n) {
        const double s = samples[n] / 32768.0;
        fifo[31 - n] = s;
        fifo[31 - n + 512] = s;
    }
}

void window_reference(const double* fifo, int offset, double* y) {
    const double* c = kAnalysisWindow.data();
    for (int i = 0; i < 64; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) sum += fifo[offset + i + 64 * j] * c[i + 64 * j];
        y[i] = sum;
    }
}

// Only 16 rows are stored. Since cos(n pi - x) = (-1)^n cos x, row 31 - r equals row r with its
// odd-n columns negated. One pass over row r = 15 - m therefore gives subband 15 - m as even + odd
// and subband 16 + m as even - odd.
void matrix_reference(const double* y, int count, double* subbands) {
    const MatrixingTable& t = matrixing_table();
    for (int step = 0; step < count; ++step, y += 64, subbands += 32) {
        double v[32];
        fold_matrixing_input(y, v);
        for (int m = 0; m < 16; ++m) {
            const int r = 15 - m;
            double even = 0.0;
            double odd = 0.0;
            for (int n = 0; n < 32; n += 2) even += v[n] * t[r][n];
            for (int n = 1; n < 32; n += 2) odd += v[n] * t[r][n];
            subbands[15 - m] = even + odd;
            subbands[16 + m] = even - odd;
        }
    }
}

void quantise_reference(const double* x, const QuantiserRow& q, uint32_t* codes) {
    for (int sb = 0; sb < 32; ++sb) {
        const double d = x[sb] / q.scale[sb] * q.a[sb] + q.b[sb];
        const double negative = d < 0.0 ? 1.0 : 0.0;
        double code = static_cast<double>(static_cast<int32_t>((d + negative) * q.weight[sb]));
        code += d >= 0.0 ? q.weight[sb] : 0.0;
        code = code > q.largest[sb] ? q.largest[sb] : code;
        codes[sb] = static_cast<uint32_t>(static_cast<int32_t>(code * q.coded[sb]));
    }
}

void hartley_block(double* block, int half, const double* cos, const double* sin) {
    double* e = block;
    double* o = block + half;
    double t = o[0];
    o[0] = e[0] - t;
    e[0] += t;
    const int q = half / 2;
    t = o[q];
    o[q] = e[q] - t;
    e[q] += t;
    // Lines k and half - k are done together because each needs the other's O value.
    for (int k = 1; k < q; ++k) {
        const double c = cos[k];
        const double s = sin[k];
        const double ok = o[k];
        const double om = o[half - k];
        const double t1 = ok * c + om * s;
        const double t2 = om * -c + ok * s;
        const double ek = e[k];
        const double em = e[half - k];
        e[k] = ek + t1;
        o[k] = ek - t1;
        e[half - k] = em + t2;
        o[half - k] = em - t2;
    }
}

// The blocks are 2 * half values apart; for example, size 1024 with half 4 makes 128 blocks of 8.
void hartley_level_reference(double* x, int size, int half, const double* cos, const double* sin) {
    for (int b = 0; b < size; b += 2 * half) hartley_block(x + b, half, cos, sin);
}

// The phase is rotated by the offset through the angle-sum formulas. When both h values are 0, rho
// is 0 and ct and st become NaN, but the energy is then below the floor, and the selects replace
// them with cos 1 and sin 0.
void spectrum_reference(const double* h, double* energy, double* cos_phi, double* sin_phi) {
    const PhaseOffset& offset = phase_offset();
    for (int k = 1; k <= 512; ++k) {
        const double a = h[k];
        const double b = h[1024 - k];
        const double sum = a * a + b * b;
        const double e = sum * 0.5;
        const bool floor = e < 0.0005;
        const double rho = std::sqrt(sum);
        const double ct = b / rho;
        const double st = -a / rho;
        energy[k] = floor ? 0.0005 : e;
        cos_phi[k] = floor ? 1.0 : ct * offset.cos - st * offset.sin;
        sin_phi[k] = floor ? 0.0 : st * offset.cos + ct * offset.sin;
    }
}

// By the triangle inequality the distance never exceeds r + |r_pred|, so cc stays between 0 and 1.
void unpredictability_reference(const PredictionLines& l) {
    // r_new may be r_oldest (the generations rotate): each line is read before it is written.
    for (int k = 0; k < kSpectrumStorage; ++k) {
        const double r_pred = 2.0 * l.r_old[k] - l.r_oldest[k];
        const double co = l.c_old[k];
        const double so = l.s_old[k];
        // cos and sin of 2 phi_old - phi_oldest by the angle formulas.
        const double c2 = co * co - so * so;
        const double s2 = 2.0 * so * co;
        const double cos_pred = c2 * l.c_oldest[k] + s2 * l.s_oldest[k];
        const double sin_pred = s2 * l.c_oldest[k] - c2 * l.s_oldest[k];
        const double r = std::sqrt(l.energy[k]);
        const double dc = r * l.cos_phi[k] - r_pred * cos_pred;
        const double ds = r * l.sin_phi[k] - r_pred * sin_pred;
        const double d = r + std::fabs(r_pred);
        const double distance = std::sqrt(dc * dc + ds * ds);
        l.cc[k] = d != 0.0 ? distance / d : 0.0;
        l.r_new[k] = r;
        l.c_new[k] = l.cos_phi[k];
        l.s_new[k] = l.sin_phi[k];
    }
}

// Entries outside [first[j], end[j]) are zero and are skipped. When first[j] equals end[j], both
// sums stay 0.
void spreading_reference(const SpreadingTable& t, const double* e, const double* c, double* ecb,
                         double* cb) {
    for (int j = 0; j < kPartitionStorage; ++j) {
        double sum_e = 0.0;
        double sum_c = 0.0;
        for (int k = t.first[j]; k < t.end[j]; ++k) {
            const double s = t.s[k * kPartitionStorage + j];
            sum_e += s * e[k];
            sum_c += s * c[k];
        }
        ecb[j] = sum_e;
        cb[j] = sum_c;
    }
}

}  // namespace

const PhaseOffset& phase_offset() {
    static const PhaseOffset offset{std::cos(0.7853981), std::sin(0.7853981)};
    return offset;
}

namespace {

// Every entry starts as the C++ kernel. The AVX2 and then the AVX-512 installer run in rising
// order when the level allows them, so a later layer overrides an earlier one.
AudioKernels layered_table(CpuLevel level) {
    AudioKernels k{"c",
                   push_reference,
                   window_reference,
                   matrix_reference,
                   quantise_reference,
                   hartley_level_reference,
                   spectrum_reference,
                   unpredictability_reference,
                   scale_factor_indices_of_rows,
                   spreading_reference};
#if defined(__x86_64__)
    if (level_at_most(CpuLevel::avx2, level)) install_avx2_audio_kernels(k);
    if (level_at_most(CpuLevel::avx512, level)) install_avx512_audio_kernels(k);
#else
    (void)level;
#endif
    return k;
}

}  // namespace

// All levels' tables are built together on the first call. A level above the detected one gets the
// detected level's table: with AVX2 detected, asking for AVX-512 returns the AVX2 table.
const AudioKernels& audio_kernels_for(CpuLevel level) {
    static const std::array<AudioKernels, std::size(kCpuLevels)> tables = [] {
        std::array<AudioKernels, std::size(kCpuLevels)> t{};
        const CpuLevel detected = detected_cpu_level();
        for (CpuLevel l : kCpuLevels)
            t[static_cast<size_t>(l)] = layered_table(level_at_most(l, detected) ? l : detected);
        return t;
    }();
    return tables[static_cast<size_t>(level)];
}

const AudioKernels& c_audio_kernels() {
    return audio_kernels_for(CpuLevel::c);
}

// The loop stops at the first level above the detected one. A level whose table name matches the
// previous entry's is not added again, so equal tables appear once.
std::vector<const AudioKernels*> available_audio_kernels() {
    std::vector<const AudioKernels*> sets;
    for (CpuLevel level : kCpuLevels) {
        if (!level_at_most(level, detected_cpu_level())) break;
        const AudioKernels& k = audio_kernels_for(level);
        if (sets.empty() || std::string_view(sets.back()->name) != k.name) sets.push_back(&k);
    }
    return sets;
}

const AudioKernels& selected_audio_kernels() {
    return audio_kernels_for(active_cpu_level());
}

}  // namespace zentrova::audio
