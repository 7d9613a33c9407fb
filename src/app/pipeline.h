#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/batch_driver.h"
#include "app/mailbox.h"
#include "app/report_queues.h"
#include "app/worker.h"
#include "common/engine_context.h"

namespace zentrova {

struct PipelineEngines {
    // State the engines share (the opened source); declared first so it outlives them.
    std::shared_ptr<void> keep_alive;
    std::unique_ptr<VideoEngine> video;
    std::unique_ptr<Engine> audio;
    std::unique_ptr<Engine> mux;
};

using EngineFactory = std::function<PipelineEngines(const EngineContext&)>;

// The whole encoding machinery of a front end: settings, report queues, the UI mailbox
// (bound to the constructing thread, which becomes the UI thread), the three engines on
// their workers, and the batch driver. Shut-down runs multiplexer, audio, video in turn,
// each waited for.
class EncodingPipeline {
  public:
    EncodingPipeline(DriverView& view, const EngineFactory& make,
                     std::function<uint32_t()> tick_ms = {});
    ~EncodingPipeline();
    EncodingPipeline(const EncodingPipeline&) = delete;
    EncodingPipeline& operator=(const EncodingPipeline&) = delete;

    BatchDriver& driver() { return *driver_; }
    Mailbox& ui_mailbox() { return ui_; }
    EncodingSettings& settings() { return settings_; }
    // The program-wide choices the next job starts with.
    Preferences& preferences() { return preferences_; }
    AbortFlag& abort_requested() { return abort_; }
    void shut_down();

    // Runs the UI side until the batch is idle again (command-line and tests).
    void run_until_idle();

  private:
    EncodingSettings settings_;
    Preferences preferences_;
    AbortFlag abort_{0};
    ReportQueues queues_;
    Mailbox ui_;
    QueueReporter reporter_;
    PipelineEngines engines_;
    std::unique_ptr<Worker> video_worker_, audio_worker_, mux_worker_;
    std::unique_ptr<BatchDriver> driver_;
};

// Milliseconds of a monotonic clock, as the elapsed-time lines use.
uint32_t monotonic_tick_ms();

}  // namespace zentrova
