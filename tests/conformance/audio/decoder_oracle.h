#pragma once
// Decodes our Layer II streams with the system's real decoders and compares the result with
// the source.

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zentrova::audio::testing {

struct Decoded {
    bool ok = false;               // exit status 0
    std::string diagnostics;       // whatever the decoder wrote to its error stream
    std::vector<int16_t> samples;  // interleaved
};

inline Decoded run_decoder(const std::string& command, const std::filesystem::path& err_path) {
    Decoded d;
    const std::string full = command + " 2>'" + err_path.string() + "'";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) return d;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const int status = ::pclose(pipe);
    d.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream err(err_path);
    d.diagnostics.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    d.samples.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < d.samples.size(); ++i)
        d.samples[i] =
            static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return d;
}

inline Decoded decode_with_ffmpeg(const std::filesystem::path& stream) {
    return run_decoder("ffmpeg -nostdin -v error -i '" + stream.string() + "' -f s16le -",
                       stream.string() + ".ffmpeg.err");
}

inline Decoded decode_with_mpg123(const std::filesystem::path& stream) {
    return run_decoder("mpg123 -q -s '" + stream.string() + "'", stream.string() + ".mpg123.err");
}

struct Comparison {
    int delay = 0;      // samples the decoded signal lags the source
    double snr_db = 0;  // over the compared range, all channels
};

// Finds the delay (0..max_delay) at which decoded best matches reference, both interleaved
// with `channels` channels, and measures the SNR there. The first and last 1152 samples are
// left out (start-up of the filter banks, padded last frame).
inline Comparison compare_with_source(const std::vector<int16_t>& reference,
                                      const std::vector<int16_t>& decoded, int channels,
                                      int max_delay = 1200) {
    const auto frames_ref = static_cast<int64_t>(reference.size()) / channels;
    const auto frames_dec = static_cast<int64_t>(decoded.size()) / channels;
    const int64_t begin = 1152;
    const int64_t end = frames_ref - 1152;
    Comparison best{0, -1e9};
    double best_error = -1.0;
    for (int delay = 0; delay <= max_delay; ++delay) {
        if (end + delay > frames_dec || end <= begin) break;
        double signal = 0.0;
        double error = 0.0;
        for (int64_t f = begin; f < end; ++f)
            for (int c = 0; c < channels; ++c) {
                const double r = reference[static_cast<std::size_t>(f * channels + c)];
                const double x = decoded[static_cast<std::size_t>((f + delay) * channels + c)];
                signal += r * r;
                error += (x - r) * (x - r);
            }
        if (best_error < 0.0 || error < best_error) {
            best_error = error;
            best.delay = delay;
            best.snr_db = error > 0.0 ? 10.0 * std::log10(signal / error) : 200.0;
        }
    }
    return best;
}

}  // namespace zentrova::audio::testing
