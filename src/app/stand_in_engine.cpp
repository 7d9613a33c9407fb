/*
 * Implements an engine for one pipeline stage whose outcomes are set by a Behaviour. Each call is
 * recorded by name under a mutex. Open, prepare and run report an error and return false when
 * their flag is off, and run first writes a small file at the stage's output path.
 */
#include "app/stand_in_engine.h"

#include <cstdio>
#include <thread>

namespace zentrova {

StandInEngine::StandInEngine(const EngineContext& context, Stage stage, Behaviour behaviour)
    : context_(context), stage_(stage), behaviour_(behaviour) {}

void StandInEngine::record(const char* call) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(call);
}

std::vector<std::string> StandInEngine::calls() const {
    std::lock_guard lock(mutex_);
    // The list is copied under the lock, so it can be read while the engine runs on another
    // thread.
    return calls_;
}

void StandInEngine::set_behaviour(const Behaviour& behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

std::string StandInEngine::output_path() const {
    switch (stage_) {
        case Stage::Video:
            return context_.settings.video_stream_path;
        case Stage::Audio:
            return context_.settings.audio_stream_path;
        // Any stage other than Video and Audio writes to the final output path.
        default:
            return context_.settings.output_path;
    }
}

bool StandInEngine::open_source_avi() {
    record("open");
    if (!behaviour_.open_ok) context_.reporter.error("Could not open the source");
    return behaviour_.open_ok;
}

void StandInEngine::close_source_avi() {
    record("close");
}

bool StandInEngine::prepare() {
    record("prepare");
    if (!behaviour_.prepare_ok) context_.reporter.error("Stand-in engine refused to prepare");
    return behaviour_.prepare_ok;
}

bool StandInEngine::run() {
    record("run");
    // The stream file exists from the start, as a real stage's would.
    if (std::FILE* f = std::fopen(output_path().c_str(), "wb")) {
        std::fputs("stand-in stream\n", f);
        std::fclose(f);
    }
    // A step count of 0 or below runs as one step.
    const int steps = behaviour_.steps > 0 ? behaviour_.steps : 1;
    for (int i = 0;; ++i) {
        // With 4 steps the percentages are 0, 25, 50, 75 and 100, and the loop stops at i = 4.
        // With wait_for_abort it keeps reporting 100 until an abort is seen.
        const int percent = std::min(100, i * 100 / steps);
        context_.reporter.progress(percent);
        if (behaviour_.log_each_step) context_.reporter.log("      step " + std::to_string(i));
        if (context_.abort_requested != 0) break;
        if (i >= steps && !behaviour_.wait_for_abort) break;
        std::this_thread::sleep_for(behaviour_.step_delay.count() > 0
                                        ? behaviour_.step_delay
                                        : std::chrono::milliseconds(behaviour_.wait_for_abort));
    }
    // Failure is reported after the loop, so an aborted run still returns run_ok.
    if (!behaviour_.run_ok) context_.reporter.error("Stand-in engine failed");
    return behaviour_.run_ok;
}

void StandInEngine::stop() {
    record("stop");
}

}  // namespace zentrova
