#include "audio/psychoacoustic_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace zentrova::audio {

namespace {

constexpr double kCritBand[27] = {0,    100,  200,  300,  400,  510,   630,   770,   920,
                                  1080, 1270, 1480, 1720, 2000, 2320,  2700,  3150,  3700,
                                  4400, 5300, 6400, 7700, 9500, 12000, 15500, 25000, 30000};

// Threshold in quiet at 44.1 kHz, dB per line, in runs of equal spacing.
constexpr double kAbsThr44Single[48] = {
    86.89, 67.71, 60.54, 56.69, 54.25, 52.56, 51.31, 50.34, 49.57, 48.94, 48.40, 47.95,
    47.56, 47.21, 46.91, 46.63, 46.39, 46.16, 45.95, 45.76, 45.58, 45.41, 45.24, 45.09,
    44.94, 44.79, 44.65, 44.51, 44.37, 44.23, 44.09, 43.95, 43.81, 43.67, 43.52, 43.37,
    43.22, 43.07, 42.91, 42.74, 42.58, 42.40, 42.23, 42.05, 41.86, 41.67, 41.48, 41.28};
constexpr double kAbsThr44Pairs[24] = {40.88, 40.47, 40.05, 39.63, 39.21, 38.81, 38.43, 38.07,
                                       37.75, 37.47, 37.24, 37.06, 36.93, 36.87, 36.86, 36.92,
                                       37.03, 37.19, 37.41, 37.67, 37.97, 38.30, 38.65, 39.02};
constexpr double kAbsThr44Fours[24] = {39.78, 40.51, 41.20, 41.80, 42.31, 42.73, 43.07, 43.35,
                                       43.58, 43.77, 43.95, 44.12, 44.29, 44.47, 44.66, 44.87,
                                       45.09, 45.33, 45.58, 45.86, 46.16, 46.48, 46.82, 47.19};
constexpr double kAbsThr44Eights[22] = {47.99, 48.91, 49.94, 51.09, 52.38,  53.81, 55.40, 57.14,
                                        59.07, 61.17, 63.48, 65.99, 68.72,  71.68, 74.88, 78.35,
                                        82.08, 86.10, 90.42, 95.05, 100.01, 105.32};

std::array<double, 513> absthr_44100_db() {
    std::array<double, 513> db{};
    for (int i = 0; i < 48; ++i) db[static_cast<std::size_t>(i)] = kAbsThr44Single[i];
    for (int i = 48; i < 96; ++i) db[static_cast<std::size_t>(i)] = kAbsThr44Pairs[(i - 48) / 2];
    for (int i = 96; i < 192; ++i) db[static_cast<std::size_t>(i)] = kAbsThr44Fours[(i - 96) / 4];
    for (int i = 192; i < 368; ++i)
        db[static_cast<std::size_t>(i)] = kAbsThr44Eights[(i - 192) / 8];
    for (int i = 368; i < 464; ++i) db[static_cast<std::size_t>(i)] = 110.97;
    for (int i = 464; i < 513; ++i) db[static_cast<std::size_t>(i)] = 137.84;
    return db;
}

// The encoder only runs the model at 44.1 kHz. For 32 and 48 kHz the 44.1 kHz curve is
// read at each line's own frequency (linear in dB between lines, held past the top).
std::array<double, 513> absthr_db_for(double rate) {
    const std::array<double, 513> base = absthr_44100_db();
    if (rate == 44100.0) return base;
    std::array<double, 513> db{};
    for (int i = 0; i < 513; ++i) {
        const double line = i * rate / 44100.0;
        const int lo = std::min(static_cast<int>(line), 512);
        const int hi = std::min(lo + 1, 512);
        const double f = std::min(line - lo, 1.0);
        db[static_cast<std::size_t>(i)] =
            base[static_cast<std::size_t>(lo)] * (1.0 - f) + base[static_cast<std::size_t>(hi)] * f;
    }
    return db;
}

}  // namespace

PsychoacousticModel::PsychoacousticModel(const AudioKernels& kernels) : kernels_(&kernels) {
    for (int i = 0; i < 27; ++i) {
        double v = 4.5;
        if (i < 10) {
            constexpr double kLow[10] = {20, 20, 20, 20, 20, 17, 15, 10, 7, 4.4};
            v = kLow[i];
        } else if (i >= 24) {
            v = 3.5;
        }
        bmax_[static_cast<std::size_t>(i)] = v;
    }
}

void PsychoacousticModel::reset() {
    tables_built_ = false;
    error_text_.clear();
}

bool PsychoacousticModel::initialise(double sample_rate) {
    const long rate = std::lround(sample_rate);
    int table_index = -1;
    if (rate == 32000) table_index = 0;
    if (rate == 44100) table_index = 1;
    if (rate == 48000) table_index = 2;
    if (table_index < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "error, invalid sampling frequency: %ld Hz", rate);
        error_text_ = text;
        std::fprintf(stderr, "%s\n", text);
        return false;
    }
    // A developer's line: the log shows it at debug level only.
    std::snprintf(debug_line_, sizeof debug_line_, "absthr[][] sampling frequency index: %d",
                  table_index);
    const std::array<double, kLines> db = absthr_db_for(static_cast<double>(rate));
    for (int i = 0; i < kLines; ++i)
        absthr_[static_cast<std::size_t>(i)] =
            std::pow(10.0, db[static_cast<std::size_t>(i)] / 10.0);
    clear_history();
    build_partitions(sample_rate);
    build_spreading();
    tables_built_ = true;
    return true;
}

// The window, and the spectra and phases of the two blocks before (none yet).
void PsychoacousticModel::clear_history() {
    for (int i = 0; i < kBlock; ++i)
        window_[static_cast<std::size_t>(i)] =
            0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * (i - 0.5) / kBlock));
    for (auto& ch : rr_)
        for (auto& g : ch) g.fill(0.0);
    for (auto& ch : phi_cos_)
        for (auto& g : ch) {
            g.fill(0.0);                                    // the scratch lanes stay zero
            std::fill(g.begin(), g.begin() + kLines, 1.0);  // phase 0
        }
    for (auto& ch : phi_sin_)
        for (auto& g : ch) g.fill(0.0);
    new_ = 0;
    old_ = 1;
    oldest_ = 0;
    nmt_ = 5.5;
}

// Bark value of every line, then partitions of about a third of a bark.
void PsychoacousticModel::build_partitions(double sample_rate) {
    std::array<double, kLines> bark{};
    for (int i = 0; i < kLines; ++i) {
        const double f = i * sample_rate / kBlock;
        int j = 1;
        while (j < 26 && f > kCritBand[j]) ++j;
        bark[static_cast<std::size_t>(i)] =
            (j - 1) + (f - kCritBand[j - 1]) / (kCritBand[j] - kCritBand[j - 1]);
    }
    numlines_.clear();
    cbval_.clear();
    double lower_edge = bark[0];
    double bark_sum = bark[0];
    int count = 1;
    partition_[0] = 0;
    for (int i = 1; i < kLines; ++i) {
        const double b = bark[static_cast<std::size_t>(i)];
        if (b - lower_edge > 0.33) {
            numlines_.push_back(count);
            cbval_.push_back(bark_sum / count);
            lower_edge = b;
            bark_sum = 0.0;
            count = 0;
        }
        partition_[static_cast<std::size_t>(i)] = static_cast<int>(numlines_.size());
        bark_sum += b;
        ++count;
    }
    numlines_.push_back(count);
    cbval_.push_back(bark_sum / count);
}

// s[i][j], from partition j to partition i, zero where y <= -100 (those entries are skipped
// by the sums); with it each partition's tonal masking and normalisation, and its first line.
void PsychoacousticModel::build_spreading() {
    const std::size_t parts = numlines_.size();
    const std::size_t stride = kPartitionStorage;
    spreading_.assign(stride * stride, 0.0);
    spread_first_.fill(0);
    spread_end_.fill(0);
    tmn_.assign(parts, 0.0);
    rnorm_.assign(parts, 0.0);
    for (std::size_t i = 0; i < parts; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < parts; ++j) {
            const double t = (cbval_[i] - cbval_[j]) * 1.05;
            double x = 0.0;
            if (t >= 0.5 && t <= 2.5) x = 8.0 * ((t - 0.5) * (t - 0.5) - 2.0 * (t - 0.5));
            const double tp = t + 0.474;
            const double y = 15.811389 + 7.5 * tp - 17.5 * std::sqrt(1.0 + tp * tp);
            if (y > -100.0) {
                const double s = std::exp((x + y) * 0.2302585093);
                spreading_[j * stride + i] = s;
                if (spread_end_[i] == 0) spread_first_[i] = static_cast<int>(j);
                spread_end_[i] = static_cast<int>(j) + 1;
                sum += s;
            }
        }
        tmn_[i] = std::max(15.5 + cbval_[i], 24.5);
        rnorm_[i] = sum;
    }
    first_line_.assign(parts, 0);
    for (std::size_t j = 1; j < parts; ++j) first_line_[j] = first_line_[j - 1] + numlines_[j - 1];
    grouped_e_.assign(kPartitionStorage, 0.0);  // the entry past the last partition stays 0
    grouped_c_.assign(kPartitionStorage, 0.0);
    nb_.assign(parts, 0.0);
}

bool PsychoacousticModel::compute(const int16_t* samples, int16_t* history, int channel,
                                  double sample_rate, SubbandSmr& smr) {
    if (!tables_built_ && !initialise(sample_rate)) return false;
    std::array<std::array<double, 32>, 2> snr{};
    for (int p = 0; p < 2; ++p) {
        std::copy(history + 576, history + kHistorySize, history);
        std::copy(samples + 576 * p, samples + 576 * (p + 1), history + 480);
        pass(history, channel, snr[static_cast<std::size_t>(p)]);
    }
    for (int sb = 0; sb < 32; ++sb)
        smr[static_cast<std::size_t>(sb)] =
            std::max(snr[0][static_cast<std::size_t>(sb)], snr[1][static_cast<std::size_t>(sb)]);
    return true;
}

void PsychoacousticModel::pass(const int16_t* history, int channel, std::array<double, 32>& snr) {
    analyse_spectrum(history, channel);
    compute_threshold();
    subband_ratios(snr);
}

// Energy, phase and unpredictability of every line of the windowed block.
void PsychoacousticModel::analyse_spectrum(const int16_t* history, int channel) {
    // The windowed block goes straight to the transform's bit-reversed order.
    for (int i = 0; i < kBlock; ++i)
        wsamp_[static_cast<std::size_t>(fht_.bit_reversed(i))] =
            window_[static_cast<std::size_t>(i)] * history[i];
    fht_.transform_reordered(wsamp_.data(), *kernels_);
    const double* h = wsamp_.data();

    new_ = 1 - new_;
    oldest_ = new_;
    old_ = 1 - old_;
    auto& rr = rr_[static_cast<std::size_t>(channel)];
    auto& pc = phi_cos_[static_cast<std::size_t>(channel)];
    auto& ps = phi_sin_[static_cast<std::size_t>(channel)];
    const auto nw = static_cast<std::size_t>(new_);
    const auto od = static_cast<std::size_t>(old_);
    const auto os = static_cast<std::size_t>(oldest_);

    // The phase of line k is atan2(-H[k], H[N-k]) + 0.7853981; the kernel gives its cosine
    // and sine straight from the two Hartley values. Lines 0 and 512 have no partner: phase
    // 0, or pi for a negative H[512] (atan2(0, x < 0)).
    kernels_->spectrum(h, energy_.data(), phase_cos_.data(), phase_sin_.data());
    energy_[0] = h[0] * h[0];
    phase_cos_[0] = 1.0;
    phase_sin_[0] = 0.0;
    energy_[512] = h[512] * h[512];
    phase_cos_[512] = h[512] < 0.0 ? -1.0 : 1.0;
    phase_sin_[512] = 0.0;

    // Unpredictability: distance of each line from its prediction out of the two previous
    // spectra.
    kernels_->unpredictability({energy_.data(), phase_cos_.data(), phase_sin_.data(), rr[od].data(),
                                pc[od].data(), ps[od].data(), rr[os].data(), pc[os].data(),
                                ps[os].data(), rr[nw].data(), pc[nw].data(), ps[nw].data(),
                                cc_.data()});
}

// The masking threshold of every line: partition energies spread, lowered by how tonal each
// partition is, and never below the threshold in quiet.
void PsychoacousticModel::compute_threshold() {
    // Partitions are runs of neighbouring lines: each sum stays in a register.
    const std::size_t parts = numlines_.size();
    for (std::size_t b = 0; b < parts; ++b) {
        double e = 0.0;
        double c = 0.0;
        const int first = first_line_[b];
        for (int k = first; k < first + numlines_[b]; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            e += energy_[uk];
            c += energy_[uk] * cc_[uk];
        }
        grouped_e_[b] = e;
        grouped_c_[b] = c;
    }

    kernels_->spreading({spreading_.data(), spread_first_.data(), spread_end_.data()},
                        grouped_e_.data(), grouped_c_.data(), ecb_.data(), cb_.data());
    for (std::size_t j = 0; j < parts; ++j) {
        const double ecb = ecb_[j];
        double cb = ecb != 0.0 ? cb_[j] / ecb : 0.0;
        cb = std::clamp(cb, 0.05, 0.5);
        const double tb = -0.434294482 * std::log(cb) - 0.301029996;
        double bc = tmn_[j] * tb + nmt_ * (1.0 - tb);
        bc = std::max(bc, bmax_[static_cast<std::size_t>(cbval_[j] + 0.5)]);
        bc = std::exp(-bc * 0.2302585093);
        nb_[j] =
            (rnorm_[j] != 0.0 && numlines_[j] != 0) ? ecb * bc / (rnorm_[j] * numlines_[j]) : 0.0;
    }
    for (int k = 0; k < kLines; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        const double nb = nb_[static_cast<std::size_t>(partition_[uk])];
        fthr_[uk] = nb > absthr_[uk] ? nb : absthr_[uk];
    }
}

// Each subband's signal-to-mask ratio: against its lowest threshold in the lower subbands,
// against the mean threshold above.
void PsychoacousticModel::subband_ratios(std::array<double, 32>& snr) const {
    for (int j = 0; j < 512; j += 16) {
        double e = 0.0;
        if (j < 208) {
            double m = 6.0802371420160e13;
            for (int k = j; k <= j + 16; ++k) {
                e += energy_[static_cast<std::size_t>(k)];
                m = std::min(m, fthr_[static_cast<std::size_t>(k)]);
            }
            snr[static_cast<std::size_t>(j / 16)] = 4.342944819 * std::log(e / (17.0 * m));
        } else {
            double t = 0.0;
            for (int k = j; k <= j + 16; ++k) {
                e += energy_[static_cast<std::size_t>(k)];
                t += fthr_[static_cast<std::size_t>(k)];
            }
            snr[static_cast<std::size_t>(j / 16)] = 4.342944819 * std::log(e / t);
        }
    }
}

}  // namespace zentrova::audio
