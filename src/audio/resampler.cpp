/*
 * Converts interleaved 16-bit PCM through a libsoxr handle owned by State, which deletes it when
 * the Resampler is destroyed. The constructor opens a converter that reads int16 and writes
 * float32, and records any failure in error_. Both push and finish go through drain, which pulls
 * output in chunks of kChunkFrames frames into scratch_ and rounds each value back to 16 bits.
 * Once error_ is set, later calls do nothing.
 */
#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace zentrova::audio {

struct Resampler::State {
    soxr_t soxr = nullptr;
    ~State() {
        if (soxr != nullptr) soxr_delete(soxr);
    }
};

namespace {

// Output frames per soxr_process call; scratch_ holds this many frames of every channel, e.g. 8192
// floats for stereo.
constexpr std::size_t kChunkFrames = 4096;

int16_t to_int16(float v) {
    // Full scale 1.0 maps to 32768, rounded half away from zero: 0.5 gives 16384, and 1.0 is
    // clamped to 32767.
    const long q = std::lround(static_cast<double>(v) * 32768.0);
    return static_cast<int16_t>(std::clamp(q, -32768L, 32767L));
}

}  // namespace

Resampler::Resampler(double input_rate, double output_rate, int channels)
    : state_(std::make_unique<State>()), channels_(channels) {
    // 16-bit in, float out: the rounding to 16 bits is ours, so no dither creeps in.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    state_->soxr = soxr_create(input_rate, output_rate, static_cast<unsigned>(channels), &error,
                               &io, &quality, &runtime);
    if (error != nullptr || state_->soxr == nullptr)
        error_ = std::string("sample rate converter: ") + soxr_strerror(error);
    scratch_.resize(kChunkFrames * static_cast<std::size_t>(channels));
}

Resampler::~Resampler() = default;

void Resampler::drain(const int16_t* input, std::size_t frames, std::vector<int16_t>& out) {
    if (!ok()) return;
    const auto channels = static_cast<std::size_t>(channels_);
    // A null input tells the converter that no more will come; it then empties its filter
    // over as many calls as it needs.
    for (;;) {
        std::size_t used = 0;
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(state_->soxr, input, frames, &used, scratch_.data(),
                                                kChunkFrames, &produced);
        if (error != nullptr) {
            error_ = std::string("sample rate converter: ") + error;
            return;
        }
        // produced counts frames, so interleaved values number produced times channels.
        for (std::size_t i = 0; i < produced * channels; ++i) out.push_back(to_int16(scratch_[i]));
        if (input != nullptr) {
            input += used * channels;
            frames -= used;
            // A call that fills all of scratch_ may have more output waiting, so the loop runs
            // again with zero frames until a call returns less.
            if (frames == 0 && produced < kChunkFrames) return;
        } else if (produced == 0) {
            return;
        }
    }
}

void Resampler::push(const int16_t* input, std::size_t frames, std::vector<int16_t>& out) {
    // A zero-frame push returns at once, so a null pointer passed here never reaches drain, where
    // null means end of input.
    if (frames > 0) drain(input, frames, out);
}

void Resampler::finish(std::vector<int16_t>& out) {
    drain(nullptr, 0, out);
}

}  // namespace zentrova::audio
