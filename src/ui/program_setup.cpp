#include "ui/program_setup.h"

#include "app/stand_in_engine.h"
#include "ui/batch_list_store.h"
#include "ui/source_prober.h"

namespace zentrova::ui {

WindowEngineFactory stand_in_engines(int steps, int step_delay_ms) {
    StandInEngine::Behaviour behaviour;
    behaviour.steps = steps;
    behaviour.step_delay = std::chrono::milliseconds(step_delay_ms);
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

MainWindowSetup program_setup() {
    MainWindowSetup setup;
    setup.engines = stand_in_engines(20, 100);
    setup.probe = source_prober();
    setup.batch_list = batch_list_store(default_batch_list_path());
    return setup;
}

}  // namespace zentrova::ui
