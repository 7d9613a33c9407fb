#include "audio/audio_kernels.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string_view>

#include "audio/audio_tables.h"

namespace zentrova::audio {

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

void matrix_reference(const double* y, double* subbands) {
    const MatrixingTable& t = matrixing_table();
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

}  // namespace

const AudioKernels& reference_audio_kernels() {
    static const AudioKernels kernels{"reference", push_reference, window_reference,
                                      matrix_reference, quantise_reference};
    return kernels;
}

#if !(defined(__x86_64__) || defined(_M_X64))
const AudioKernels* avx2_audio_kernels() {
    return nullptr;
}
const AudioKernels* avx512_audio_kernels() {
    return nullptr;
}
#endif

std::vector<const AudioKernels*> available_audio_kernels() {
    std::vector<const AudioKernels*> sets = {&reference_audio_kernels()};
    for (const AudioKernels* fast : {avx2_audio_kernels(), avx512_audio_kernels()})
        if (fast != nullptr) sets.push_back(fast);
    return sets;
}

const AudioKernels& selected_audio_kernels() {
    static const AudioKernels* chosen = [] {
        const char* env = std::getenv("ZENTROVA_KERNELS");
        if (env != nullptr && std::string_view(env) == "reference")
            return &reference_audio_kernels();
        if (const AudioKernels* widest = avx512_audio_kernels()) return widest;
        const AudioKernels* fast = avx2_audio_kernels();
        return fast != nullptr ? fast : &reference_audio_kernels();
    }();
    return *chosen;
}

}  // namespace zentrova::audio
