#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/cpu_dispatch.h"

namespace zentrova::audio {

// The matrixing table T[k][n] = cos((2k+1) n pi / 64), rounded to nine decimals.
using MatrixingTable = std::array<std::array<double, 32>, 16>;
const MatrixingTable& matrixing_table();

// The quantiser of one row of 32 subband samples (one sample time of one part): per subband
// the scale factor value, the class's A and B, its sign-bit weight 2^n, its largest code and
// 1.0 when the subband is coded (0.0 gives code 0). Aligned for whole-vector loads.
struct QuantiserRow {
    alignas(64) double scale[32];
    alignas(64) double a[32];
    alignas(64) double b[32];
    alignas(64) double weight[32];
    alignas(64) double largest[32];
    alignas(64) double coded[32];
};

// The psychoacoustic model's spectral lines (0..512), and the storage of its per-line arrays:
// whole vectors of eight, the lanes past line 512 being scratch that stays zero.
inline constexpr int kSpectrumLines = 513;
inline constexpr int kSpectrumStorage = 520;

// The cosine and sine of the model's phase offset, 0.7853981 radians.
struct PhaseOffset {
    double cos;
    double sin;
};
const PhaseOffset& phase_offset();

// The unpredictability of every line from the spectrum and the two before it (arrays of
// kSpectrumStorage values); the new magnitudes and phases are stored for the next call.
struct PredictionLines {
    const double* energy;
    const double* cos_phi;
    const double* sin_phi;
    const double* r_old;  // the spectrum before
    const double* c_old;
    const double* s_old;
    const double* r_oldest;  // the one before that
    const double* c_oldest;
    const double* s_oldest;
    double* r_new;
    double* c_new;
    double* s_new;
    double* cc;
};

// The model's spreading function as a dense matrix over its partitions (63, stored as 64):
// s[k * kPartitionStorage + j] spreads partition k into partition j; row j is non-zero from
// first[j] up to end[j] only, and zero elsewhere.
inline constexpr int kPartitionStorage = 64;
struct SpreadingTable {
    const double* s;
    const int* first;
    const int* end;
};

// The inner loops of the audio encoder, in a table filled in layers by instruction set (see
// common/cpu_dispatch.h): the plain C++ kernels, then the AVX2 and AVX-512 twins. Every twin
// computes each output with the same operations in the same order as its C++ kernel, so all
// levels give identical results (the audio has a single arithmetic).
struct AudioKernels {
    const char* name;
    // Puts 32 PCM samples s(0..31), in time order, into the analysis FIFO at fifo (the
    // write offset): fifo[31 - n] = fifo[31 - n + 512] = s(n) / 32768.
    void (*push)(const int16_t* samples, double* fifo);
    // y[i] = sum over j = 0..7 of fifo[offset + i + 64 j] * C[i + 64 j], i = 0..63. The FIFO
    // is stored twice in a row (1024 values), so no index wraps.
    void (*window)(const double* fifo, int offset, double* y);
    // The 32 subband samples from the 64 windowed sums, by the folded matrixing, for count
    // steps at once: y holds count blocks of 64 sums, subbands count rows of 32.
    void (*matrix)(const double* y, int count, double* subbands);
    // The 32 sample codes of one row: d = x / scale * A + B; the sign bit is set for d >= 0,
    // else d + 1 is coded; code = integer part of d * 2^n, plus 2^n with the sign bit,
    // limited to the largest code.
    void (*quantise)(const double* x, const QuantiserRow& q, uint32_t* codes);
    // One radix-2 level of the Hartley transform over x[0..size-1], block by block: in each
    // block of 2 * half values the halves hold the transforms E and O of the even and odd
    // samples, and for k = 0..half/2 H[k] = E[k] + t and H[k + half] = E[k] - t with
    // t = O[k] cos + O[half - k] sin, and for the partner line half - k
    // t' = O[half - k] (-cos) + O[k] sin; cos and sin hold cos(pi k / half) and
    // sin(pi k / half) for k < half/2.
    void (*hartley_level)(double* x, int size, int half, const double* cos, const double* sin);
    // Lines k = 1..512 of the model's spectrum from the 1024-point Hartley transform h:
    // energy[k] = (h[k]^2 + h[1024 - k]^2) / 2 and the cosine and sine of the phase
    // atan2(-h[k], h[1024 - k]) + 0.7853981; lines below the energy floor 0.0005 get the floor
    // and phase 0. Line 512 is scratch: the caller sets it afterwards.
    void (*spectrum)(const double* h, double* energy, double* cos_phi, double* sin_phi);
    // cc[k] = |r e^(i phi) - r' e^(i phi')| / (r + |r'|) (0 when the divisor is 0), with
    // r = sqrt(energy[k]) and the prediction r' = 2 r_old - r_oldest, phi' = 2 phi_old -
    // phi_oldest; stores r, cos phi and sin phi as the new generation. All kSpectrumStorage
    // lines.
    void (*unpredictability)(const PredictionLines& lines);
    // Scale factor indices of subbands 0..count-1 of one part from its 12 rows of 32 subband
    // samples: the largest j in 0..62 whose value 2 * 2^(-j/3) (Table B.1) is not smaller
    // than the subband's largest magnitude.
    void (*scale_factor_indices)(const double* rows, int count, int32_t* indices);
    // For every partition j (all kPartitionStorage): ecb[j] = sum over k of s(k -> j) * e[k]
    // and cb[j] the same over c[k], each summed in k order over the row's non-zero span.
    void (*spreading)(const SpreadingTable& table, const double* e, const double* c, double* ecb,
                      double* cb);
};

// The table of one instruction-set level (a level above detected_cpu_level() gives the
// detected level's table). The tables live for the whole run.
const AudioKernels& audio_kernels_for(CpuLevel level);
// The plain C++ kernels: audio_kernels_for(CpuLevel::c).
const AudioKernels& c_audio_kernels();
// The distinct tables of the levels this processor runs, the C++ one first.
std::vector<const AudioKernels*> available_audio_kernels();
// The table the encoder uses: audio_kernels_for(active_cpu_level()).
const AudioKernels& selected_audio_kernels();

// Folds the 64 windowed sums into the 32 matrixing inputs v[n] (y[48] has weight 0).
inline void fold_matrixing_input(const double* y, double* v) {
    v[0] = y[16];
    for (int i = 0; i < 16; ++i) v[1 + i] = y[15 - i] + y[17 + i];
    for (int i = 0; i < 15; ++i) v[17 + i] = y[33 + i] - y[63 - i];
}

}  // namespace zentrova::audio
