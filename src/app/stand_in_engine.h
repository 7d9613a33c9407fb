#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/pipeline.h"

namespace zentrova {

// A stand-in for any of the three engines: reports progress in steps, honours the stop
// flag like the real stages, and writes a small placeholder file where the real stage
// would write its stream. The demo batch and the driver tests run on it.
class StandInEngine final : public VideoEngine {
  public:
    enum class Stage { Video, Audio, Mux };
    struct Behaviour {
        bool open_ok = true;
        bool prepare_ok = true;
        bool run_ok = true;
        int steps = 4;
        std::chrono::milliseconds step_delay{0};
        bool wait_for_abort = false;  // keep running until the stop flag is seen
        bool log_each_step = false;
        int32_t frame_count = 250;
    };

    StandInEngine(const EngineContext& context, Stage stage, Behaviour behaviour);

    bool open_source_avi() override;
    void close_source_avi() override;
    int32_t frame_count() const override { return behaviour_.frame_count; }
    const EncodingSettings& prepared_settings() const override { return context_.settings; }
    bool prepare() override;
    bool run() override;
    void stop() override;

    // What happened, in order ("open", "prepare", "run", "stop", "close").
    std::vector<std::string> calls() const;
    void set_behaviour(const Behaviour& behaviour);

  private:
    void record(const char* call);
    std::string output_path() const;

    EngineContext context_;
    Stage stage_;
    Behaviour behaviour_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace zentrova
