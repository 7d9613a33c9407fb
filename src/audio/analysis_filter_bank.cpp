#include "audio/analysis_filter_bank.h"

namespace zentrova::audio {

AnalysisFilterBank::AnalysisFilterBank(const AudioKernels& kernels) : kernels_(&kernels) {}

void AnalysisFilterBank::reset() {
    for (auto& f : fifo_) f.fill(0.0);
    offset_.fill(0);
}

void AnalysisFilterBank::steps(int ch, const int16_t* samples, int count, double* subbands) {
    double* x = fifo_[static_cast<std::size_t>(ch)].data();
    // The windowed sums of up to kBatch steps go to the matrixing together.
    constexpr int kBatch = 4;
    alignas(64) double y[kBatch * 64];
    for (int done = 0; done < count; done += kBatch) {
        const int batch = count - done < kBatch ? count - done : kBatch;
        for (int i = 0; i < batch; ++i) {
            int& off = offset_[static_cast<std::size_t>(ch)];
            // The offset is a multiple of 32, so the 32 new samples never wrap; the newest
            // sample lands at the lowest position.
            kernels_->push(samples + 32 * (done + i), x + off);
            kernels_->window(x, off, y + 64 * i);
            off = (off - 32) & 511;
        }
        kernels_->matrix(y, batch, subbands + 32 * done);
    }
}

}  // namespace zentrova::audio
