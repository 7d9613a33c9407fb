#pragma once

#include "app/job_list_model.h"
#include "app/pipeline.h"
#include "cli/console_view.h"

namespace zentrova::cli {

// Runs every waiting job of `model` through a pipeline built by `make_engines`, with the
// terminal as the view and SIGINT, SIGTERM, SIGHUP and SIGPIPE (or a closed standard
// output) as Stop. Each job's new status goes to the model's batch list file as the job
// ends. Returns 0 when every job it took finished, 130 after a stop, 1 when any job failed.
int run_batch(JobListModel& model, const EngineFactory& make_engines, const Preferences& prefs = {},
              ProgressStyle progress = ProgressStyle::Auto);

}  // namespace zentrova::cli
