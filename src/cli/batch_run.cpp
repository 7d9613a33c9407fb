/*
 * Encodes the waiting jobs through a pipeline shown on the console and turns the outcome into a
 * process exit status.
 */
#include "cli/batch_run.h"

#include "cli/console_view.h"
#include "cli/interrupt.h"

namespace zentrova::cli {

int run_batch(JobListModel& model, const EngineFactory& make_engines, const Preferences& prefs,
              ProgressStyle progress) {
    block_interrupt_signals();
    ConsoleView view(model, progress);
    EncodingPipeline pipeline(view, make_engines);
    pipeline.preferences() = prefs;
    view.stop_with(pipeline.abort_requested());
    watch_interrupts(pipeline.abort_requested());

    pipeline.driver().encoding_command();
    pipeline.run_until_idle();
    pipeline.shut_down();

    // 130 is 128 plus SIGINT's number, the shell's usual status for a Ctrl-C stop.
    if (interrupted() || view.output_closed()) return 130;
    return pipeline.driver().failed_jobs() > 0 ? 1 : 0;
}

}  // namespace zentrova::cli
