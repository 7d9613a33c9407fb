#pragma once

#include <array>
#include <cstdint>

#include "audio/audio_kernels.h"

namespace zentrova::audio {

// The polyphase analysis filter bank of one job: per channel a 512-sample FIFO and its
// write offset. Each step takes the next 32 PCM samples of a channel and gives 32 subband
// samples.
class AnalysisFilterBank {
  public:
    explicit AnalysisFilterBank(const AudioKernels& kernels = selected_audio_kernels());

    // Empties both FIFOs; done at the start of every job.
    void reset();
    // samples: 32 PCM samples of channel ch in time order; subbands: 32 values.
    void step(int ch, const int16_t* samples, double* subbands) { steps(ch, samples, 1, subbands); }
    // count steps in a row: 32 * count samples, count rows of 32 subband samples.
    void steps(int ch, const int16_t* samples, int count, double* subbands);

  private:
    const AudioKernels* kernels_;
    // The FIFO is kept twice in a row so that the window reads never wrap.
    alignas(64) std::array<std::array<double, 1024>, 2> fifo_{};
    std::array<int, 2> offset_{};
};

}  // namespace zentrova::audio
