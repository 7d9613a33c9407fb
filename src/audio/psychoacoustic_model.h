#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_kernels.h"
#include "audio/hartley_transform.h"

namespace zentrova::audio {

inline constexpr int kHistorySize = 1056;  // per channel: 480 kept + 576 new samples

using SubbandSmr = std::array<double, 32>;

// Psychoacoustic model 2 for Layer II: signal-to-mask ratios (dB) per subband from a
// 1024-line spectrum every 576 samples, with tonality measured by how well each line's
// magnitude and phase follow from the two spectra before it.
class PsychoacousticModel {
  public:
    static constexpr int kBlock = 1024;
    static constexpr int kLines = 513;

    explicit PsychoacousticModel(const AudioKernels& kernels = selected_audio_kernels());
    // The kernel set of the following calls; every set gives the same results.
    void set_kernels(const AudioKernels& kernels) { kernels_ = &kernels; }

    // Start of a job: the next call builds the tables again and all history is cleared.
    void reset();

    // One channel's SMRs for a frame of 1152 samples. history is that channel's buffer of
    // kHistorySize samples (kept by the caller between calls). False, with error_text(),
    // when the first call of a job meets a sampling rate the model has no table for.
    bool compute(const int16_t* samples, int16_t* history, int channel, double sample_rate,
                 SubbandSmr& smr);

    const std::string& error_text() const { return error_text_; }
    // The table line of the last set-up, once; empty after it was taken.
    std::string take_debug_line() {
        std::string line = debug_line_;
        debug_line_[0] = '\0';
        return line;
    }

    // Tables and the last pass's values, for inspection.
    int partition_count() const { return static_cast<int>(numlines_.size()); }
    const std::vector<int>& numlines() const { return numlines_; }
    const double* energy() const { return energy_.data(); }
    const double* unpredictability() const { return cc_.data(); }

  private:
    bool initialise(double sample_rate);
    void clear_history();
    void build_partitions(double sample_rate);
    void build_spreading();
    void pass(const int16_t* history, int channel, std::array<double, 32>& snr);
    void analyse_spectrum(const int16_t* history, int channel);
    void compute_threshold();
    void subband_ratios(std::array<double, 32>& snr) const;

    // Per-line arrays are kSpectrumStorage long: the kernels work in whole vectors.
    using Lines = std::array<double, kSpectrumStorage>;

    const AudioKernels* kernels_;
    bool tables_built_ = false;
    std::string error_text_;
    char debug_line_[64] = {};
    HartleyTransform fht_{kBlock};

    std::array<double, kBlock> window_{};
    std::array<double, kLines> absthr_{};
    std::array<int, kLines> partition_{};
    std::vector<int> numlines_;
    std::vector<double> cbval_;
    std::vector<double> tmn_;
    std::vector<double> rnorm_;
    // Spreading function, dense (see SpreadingTable) with the span of each row.
    std::vector<double> spreading_;
    std::array<int, kPartitionStorage> spread_first_{};
    std::array<int, kPartitionStorage> spread_end_{};
    std::array<double, 27> bmax_{};
    double nmt_ = 5.5;

    // Two generations of magnitude and phase per channel; the phase is carried as its
    // cosine and sine, which is all the prediction needs.
    alignas(64) std::array<std::array<Lines, 2>, 2> rr_{};
    alignas(64) std::array<std::array<Lines, 2>, 2> phi_cos_{};
    alignas(64) std::array<std::array<Lines, 2>, 2> phi_sin_{};
    int new_ = 0;
    int old_ = 1;
    int oldest_ = 0;

    std::array<double, kBlock> wsamp_{};
    alignas(64) Lines energy_{};
    alignas(64) Lines phase_cos_{};
    alignas(64) Lines phase_sin_{};
    alignas(64) Lines cc_{};
    std::array<double, kLines> fthr_{};
    std::vector<double> grouped_e_, grouped_c_, nb_;
    std::array<double, kPartitionStorage> ecb_{};
    std::array<double, kPartitionStorage> cb_{};
    std::vector<int> first_line_;  // of each partition
};

}  // namespace zentrova::audio
