#pragma once

#include <CLI/CLI.hpp>

#include "app/batch_commands.h"

namespace zentrova::cli {

// Registers "batch" (list, add, edit, remove, skip, run) and "encode" on `app`. The
// commands run from their callbacks during app.parse(); `exit_code` then holds the result.
// `run` encodes the waiting jobs of a collection (the console batch runner).
void add_batch_commands(CLI::App& app, BatchRunner run, int& exit_code);

}  // namespace zentrova::cli
