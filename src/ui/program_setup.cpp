/*
 * Builds the engine factories and setup that the main window runs on. Each factory creates a fresh
 * set of video, audio and mux engines for a job from its EngineContext. program_setup() combines
 * the real engines, the source probe and the batch list path.
 */
#include "ui/program_setup.h"

#include "app/batch_list_file.h"
#include "app/real_engines.h"
#include "app/source_probe.h"
#include "app/stand_in_engine.h"
#include "video/video_encoder.h"

namespace zentrova::ui {

WindowEngineFactory stand_in_engines(int steps, int step_delay_ms) {
    // The same step count and per-step delay, in milliseconds, apply to all three stages.
    StandInEngine::Behaviour behaviour;
    behaviour.steps = steps;
    behaviour.step_delay = std::chrono::milliseconds(step_delay_ms);
    // The lambda takes only the context; MainWindow::without_preview turns it into a
    // WindowEngineFactory.
    return MainWindow::without_preview([behaviour](const EngineContext& context) {
        PipelineEngines engines;
        engines.video =
            std::make_unique<StandInEngine>(context, StandInEngine::Stage::Video, behaviour);
        engines.audio =
            std::make_unique<StandInEngine>(context, StandInEngine::Stage::Audio, behaviour);
        engines.mux =
            std::make_unique<StandInEngine>(context, StandInEngine::Stage::Mux, behaviour);
        return engines;
    });
}

WindowEngineFactory real_engines_with_preview() {
    return [](const EngineContext& context, const PreviewTarget& preview) {
        PipelineEngines engines = make_real_engines(context);
        // The preview size and sink are applied only when the video engine is a VideoEncoder; any
        // other engine is returned untouched.
        if (auto* video = dynamic_cast<VideoEncoder*>(engines.video.get()))
            video->set_preview(preview.width, preview.height, preview.show);
        return engines;
    };
}

MainWindowSetup program_setup() {
    MainWindowSetup setup;
    setup.engines = real_engines_with_preview();
    // Forwards to probe_source with the same arguments and result.
    setup.probe = [](const std::string& path, ProbedSource& probe, Reporter& log) {
        return probe_source(path, probe, log);
    };
    setup.batch_list_path = batch_list_path();
    return setup;
}

}  // namespace zentrova::ui
