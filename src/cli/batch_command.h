#pragma once

#include <CLI/CLI.hpp>

#include "app/batch_commands.h"
#include "cli/console_view.h"
#include "cli/preference_flags.h"

namespace zentrova::cli {

// Registers "batch" (list, add, edit, remove, skip, run) and "encode" on `app`. The
// commands run from their callbacks during app.parse(); `exit_code` then holds the result.
// `run` encodes the waiting jobs of a collection (the console batch runner); "encode" and
// "batch run" take the preference flags into `overrides` and -q/--quiet into `progress`.
// The context the batch commands work in: the batch list, the source probes, the
// console's streams and the preferences with the command line's overrides.
CommandContext make_command_context(const BatchRunner& run, bool assume_yes,
                                    const PreferenceOverrides& overrides);

void add_batch_commands(CLI::App& app, BatchRunner run, int& exit_code,
                        PreferenceOverrides& overrides, ProgressStyle& progress);

}  // namespace zentrova::cli
