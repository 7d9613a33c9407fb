#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::audio {

// Converts interleaved 16-bit PCM from one sample rate to another with a linear-phase,
// very-high-quality band-limited filter (libsoxr). The output is aligned with the input (the
// filter's delay is taken out) and rounded to 16 bits without dither, so the same input
// always gives the same samples.
class Resampler {
  public:
    Resampler(double input_rate, double output_rate, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // False when the converter could not be set up; error() says why.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Converts `frames` sample frames and appends the frames that come out to `out`.
    void push(const int16_t* input, std::size_t frames, std::vector<int16_t>& out);
    // End of input: appends the frames still held in the filter.
    void finish(std::vector<int16_t>& out);

  private:
    void drain(const int16_t* input, std::size_t frames, std::vector<int16_t>& out);

    struct State;
    std::unique_ptr<State> state_;
    int channels_;
    std::string error_;
    std::vector<float> scratch_;
};

}  // namespace zentrova::audio
