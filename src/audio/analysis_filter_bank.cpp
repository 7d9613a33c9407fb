#include "audio/analysis_filter_bank.h"

namespace zentrova::audio {

AnalysisFilterBank::AnalysisFilterBank(const AudioKernels& kernels) : kernels_(&kernels) {}

void AnalysisFilterBank::reset() {
    for (auto& f : fifo_) f.fill(0.0);
    offset_.fill(0);
}

void AnalysisFilterBank::step(int ch, const int16_t* samples, double* subbands) {
    double* x = fifo_[ch].data();
    const int off = offset_[ch];
    // The offset is a multiple of 32, so the 32 new samples never wrap; the newest sample
    // lands at the lowest position.
    kernels_->push(samples, x + off);
    alignas(32) double y[64];
    kernels_->window(x, off, y);
    kernels_->matrix(y, subbands);
    offset_[ch] = (off - 32) & 511;
}

}  // namespace zentrova::audio
