/*
 * Builds encoding jobs from test recipes and runs one job through the real pipeline, capturing
 * what a test checks afterwards. run_job points TMPDIR at the work folder and hands a one-job list
 * to a RecordingView that collects log lines and message boxes. It also installs an engine factory
 * that wraps the real multiplexer in StreamKeepingMux, so the elementary streams are copied before
 * the driver deletes them. Once the pipeline's scope ends, the job's status and any leftover
 * temporary files are added to the outcome. The other helpers cut a Layer II stream to whole
 * frames and read or write a file's bytes.
 */
#include "system_job.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/pipeline.h"
#include "app/queue_driver_view.h"
#include "app/real_engines.h"

namespace zentrova::system_test {
namespace fs = std::filesystem;

namespace {

// Records what the driver shows; every question is answered with yes.
class RecordingView final : public QueueDriverView {
  public:
    using QueueDriverView::QueueDriverView;
    void log_line(const std::string& text) override { outcome.log.push_back(text); }
    void set_progress(int) override {}
    void set_running(bool) override {}
    void show_error(const std::string& text) override { outcome.errors.push_back(text); }
    // Info boxes are collected with the errors, so a test that expects no errors expects none of
    // these either.
    void show_info(const std::string& text) override { outcome.errors.push_back(text); }
    // Answering yes lets any prompt continue the job without anyone present.
    bool ask_yes_no(const std::string&) override { return true; }

    JobOutcome outcome;
};

// The real multiplexer, which first copies the elementary streams it is about to read:
// the driver deletes them once the job is done.
class StreamKeepingMux final : public Engine {
  public:
    StreamKeepingMux(std::unique_ptr<Engine> inner, const EncodingSettings& settings,
                     JobOutcome& outcome)
        : inner_(std::move(inner)), settings_(settings), outcome_(outcome) {}
    bool prepare() override { return inner_->prepare(); }
    // multiplexed is set before the inner run, so it records that the multiplexer started even if
    // it then fails. The streams are copied first, while they still exist.
    bool run() override {
        outcome_.multiplexed = true;
        if (settings_.mux_has_video != 0)
            outcome_.video_stream = read_bytes(settings_.video_stream_path);
        if (settings_.mux_has_audio != 0)
            outcome_.audio_stream = read_bytes(settings_.audio_stream_path);
        return inner_->run();
    }
    void stop() override { inner_->stop(); }

  private:
    std::unique_ptr<Engine> inner_;
    // This is held by reference, so the context's settings must outlive this engine.
    const EncodingSettings& settings_;
    JobOutcome& outcome_;
};

}  // namespace

EncodingJob make_job(const JobRecipe& recipe, const avigen::AviDesc& source_desc,
                     const std::string& source, const std::string& target) {
    EncodingJob job;
    job.source_path = source;
    job.target_path = target;
    job.profile_family = recipe.family;
    job.profile_slot = recipe.slot;
    job.vbr_enabled = recipe.vbr;
    job.video_bit_rate_kbps = recipe.video_kbps;
    job.frame_rate_index = recipe.frame_rate_index;
    // rate / scale gives, for example, 30000/1001 = 29.97 fps or 25/1 = 25 fps.
    job.source_frame_rate =
        static_cast<float>(source_desc.video.rate) / static_cast<float>(source_desc.video.scale);
    job.audio_bit_rate_index = recipe.audio_bit_rate_index;
    job.video_only = recipe.video_only;
    // Family 1 gets aspect index 1, and every other family gets 0.
    job.aspect_index = recipe.family == 1 ? 1 : 0;
    job.source_bits_per_pixel = source_desc.video.depth;
    return job;
}

JobOutcome run_job(const EncodingJob& job, const fs::path& work_dir,
                   const Preferences& preferences) {
    ::setenv("TMPDIR", work_dir.c_str(), 1);
    // TMPDIR was set just above, so temporary streams from this job land in work_dir.
    std::vector<EncodingJob> jobs{job};
    RecordingView view(jobs);
    {
        // The inner scope ends the pipeline before TMPDIR is unset, the outcome is moved out and
        // the folder is scanned.
        EncodingPipeline pipeline(view, [&view](const EngineContext& context) {
            PipelineEngines engines = make_real_engines(context);
            engines.mux = std::make_unique<StreamKeepingMux>(std::move(engines.mux),
                                                             context.settings, view.outcome);
            return engines;
        });
        pipeline.preferences() = preferences;
        // encoding_command starts the queued job, and run_until_idle then drives the pipeline
        // until it is idle.
        pipeline.driver().encoding_command();
        pipeline.run_until_idle();
    }
    ::unsetenv("TMPDIR");
    JobOutcome outcome = std::move(view.outcome);
    outcome.status = view.jobs()[0].status;
    for (const auto& entry : fs::directory_iterator(work_dir)) {
        const std::string name = entry.path().filename().string();
        // rfind(prefix, 0) == 0 tests for a prefix. The test's own source and target files match
        // neither prefix and are not reported.
        if (name.rfind("zentrova-", 0) == 0 || name.rfind(".", 0) == 0)
            outcome.left_behind.push_back(name);
    }
    return outcome;
}

std::vector<uint8_t> whole_layer2_frames(const std::vector<uint8_t>& stream) {
    static constexpr int kKbps[15] = {0,   32,  48,  56,  64,  80,  96, 112,
                                      128, 160, 192, 224, 256, 320, 384};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    size_t at = 0;
    while (at + 4 <= stream.size()) {
        // Scanning stops at the first position that is not a frame header, which must be 0xFF
        // followed by a byte with its top four bits set.
        if (stream[at] != 0xFF || (stream[at + 1] & 0xF0) != 0xF0) break;
        const int bitrate_index = stream[at + 2] >> 4;
        const int rate_index = (stream[at + 2] >> 2) & 3;
        // Bit rate index 0 or 15, or sample rate index 3, gives no frame length from the tables,
        // so scanning stops there too.
        if (bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) break;
        // A frame is 144 * bit rate / sample rate bytes, plus 1 when the padding bit is set. At
        // 224 kbit/s and 48000 Hz that is 672 bytes. At 44100 Hz it is 731 (731.4 truncated), or
        // 732 with padding.
        const size_t size =
            static_cast<size_t>(144 * kKbps[bitrate_index] * 1000 / kRates[rate_index]) +
            ((stream[at + 2] >> 1) & 1);
        // A frame cut off by the end of the stream is left out.
        if (at + size > stream.size()) break;
        at += size;
    }
    return {stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at)};
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zentrova::system_test
