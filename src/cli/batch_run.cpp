#include "cli/batch_run.h"

#include <algorithm>

#include "cli/console_view.h"
#include "cli/interrupt.h"

namespace zentrova::cli {

int run_batch(std::vector<EncodingJob>& jobs, const EngineFactory& make_engines,
              std::function<void()> save_list, const Preferences& prefs) {
    block_interrupt_signals();
    ConsoleView view(jobs, std::move(save_list));
    EncodingPipeline pipeline(view, jobs, make_engines);
    pipeline.preferences() = prefs;
    watch_interrupts(pipeline.abort_requested());

    pipeline.driver().encoding_command();
    pipeline.run_until_idle();
    pipeline.shut_down();

    if (interrupted()) return 130;
    const bool all_done = std::none_of(jobs.begin(), jobs.end(), [](const EncodingJob& job) {
        return job.status == kStatusWaiting;
    });
    return all_done ? 0 : 1;
}

}  // namespace zentrova::cli
