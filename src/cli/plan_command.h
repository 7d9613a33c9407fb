#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <string>
#include <vector>

#include "app/batch_commands.h"
#include "cli/preference_flags.h"

namespace zentrova::cli {

// `zentrova-cli plan --disc dvd5|dvd9|vcd74|vcd80 SRC.avi... [--audio-kbps N] [--apply]`:
// the average video rate that fits the sources on the disc with their audio; --apply sets
// it (constant rate) on the batch jobs of those sources.
struct PlanCommand {
    CLI::App* command = nullptr;
    std::string disc = "dvd5";
    std::vector<std::string> sources;
    int audio_kbps = -1;  // -1: the disc's default audio (DVD: Layer II 224, or LPCM)
    bool apply = false;
    PreferenceOverrides overrides;
};

void add_plan_command(CLI::App& app, PlanCommand& command);

// Returns 0 when the sources fit, 1 when they do not or a source cannot be read.
int run_plan_command(const PlanCommand& command, const CommandContext& ctx);

}  // namespace zentrova::cli
