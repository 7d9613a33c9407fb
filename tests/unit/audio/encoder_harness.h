#pragma once
// Runs an AudioEncoder job the way the audio worker does (prepare, run, stop) and keeps
// what it reported and wrote.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_encoder.h"
#include "common/encoding_settings.h"
#include "common/reporter.h"
#include "support/process_scratch_dir.h"

namespace zentrova::audio::testing {

class RecordingReporter final : public Reporter {
  public:
    void error(std::string_view text) override { errors.emplace_back(text); }
    void log(std::string_view text) override { logs.emplace_back(text); }
    void progress(int percent) override { percents.push_back(percent); }
    std::vector<std::string> errors;
    std::vector<std::string> logs;
    std::vector<int> percents;
};

// Removed with its files when the test process ends.
inline std::filesystem::path scratch_dir() {
    return process_scratch_dir("zentrova_audio_test");
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct JobResult {
    bool prepared = false;
    bool ran = false;
    std::vector<uint8_t> stream;
};

// One encoder whose SMR history carries over between the jobs it runs.
class EncoderHarness {
  public:
    EncoderHarness() : encoder(settings, reporter, abort) {
        settings.audio_layer = 2;
        settings.audio_bit_rate_kbps = 224;
        settings.audio_joint_stereo = 0;
    }

    JobResult run_job(PcmSource& source, const std::filesystem::path& out) {
        settings.audio_stream_path = out.string();
        JobResult r;
        encoder.set_source(&source);
        r.prepared = encoder.prepare();
        if (!r.prepared) return r;
        r.ran = encoder.run();
        encoder.stop();
        if (std::filesystem::is_regular_file(out)) r.stream = read_file(out);
        return r;
    }

    EncodingSettings settings;
    RecordingReporter reporter;
    AbortFlag abort{0};
    AudioEncoder encoder;
};

}  // namespace zentrova::audio::testing
