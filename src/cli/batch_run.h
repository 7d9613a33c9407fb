#pragma once

#include <vector>

#include "app/encoding_job.h"
#include "app/pipeline.h"

namespace zentrova::cli {

// Runs every "Waiting" job of `jobs` through a pipeline built by `make_engines`, with the
// terminal as the view and Ctrl-C as Stop. Returns 0 when every job it started finished,
// 130 after an interrupt, 1 when the batch stopped at a job (target in use, source that
// cannot be opened). `save_list` (may be empty) runs before a fatal failure ends the process.
int run_batch(std::vector<EncodingJob>& jobs, const EngineFactory& make_engines,
              std::function<void()> save_list = {}, const Preferences& prefs = {});

}  // namespace zentrova::cli
