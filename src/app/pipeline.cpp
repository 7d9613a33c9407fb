/*
 * Builds and owns the encoding machinery: the constructor runs on the UI thread, wires the
 * factory's three engines to their workers and hands everything to a batch driver, and
 * run_until_idle pumps the UI mailbox until that driver stops.
 */
#include "app/pipeline.h"

#include <chrono>

#include "common/temp_name.h"

namespace zentrova {

// Truncated to 32 bits, so the value wraps about every 49.7 days; differences of unsigned values
// still come out right across one wrap.
uint32_t monotonic_tick_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

EncodingPipeline::EncodingPipeline(DriverView& view, const EngineFactory& make,
                                   std::function<uint32_t()> tick_ms)
    : ui_([this](Message m, intptr_t p) { return driver_ ? driver_->handle_notice(m, p) : 0; }),
      reporter_(queues_, ui_) {
    ui_.bind_current_thread();
    engines_ = make(EngineContext{settings_, reporter_, abort_});
    video_worker_ = std::make_unique<Worker>(*engines_.video, Message::VideoDone, ui_);
    audio_worker_ = std::make_unique<Worker>(*engines_.audio, Message::AudioDone, ui_);
    mux_worker_ = std::make_unique<Worker>(*engines_.mux, Message::MuxDone, ui_);
    if (!tick_ms) tick_ms = monotonic_tick_ms;
    driver_ = std::make_unique<BatchDriver>(
        DriverParts{settings_, abort_, queues_, *engines_.video, *video_worker_, *audio_worker_,
                    *mux_worker_, view, std::move(tick_ms),
                    [](std::string_view prefix) { return make_temp_name(prefix); }, preferences_});
}

EncodingPipeline::~EncodingPipeline() {
    shut_down();
}

void EncodingPipeline::shut_down() {
    if (mux_worker_) mux_worker_->shut_down();
    if (audio_worker_) audio_worker_->shut_down();
    if (video_worker_) video_worker_->shut_down();
}

void EncodingPipeline::run_until_idle() {
    // Stops as soon as the driver is no longer running or the mailbox's wait reports false.
    while (driver_->running() && ui_.wait_and_dispatch_one()) {
    }
}

}  // namespace zentrova
