#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace zentrova::cli {

// `zentrova-cli disc dvd OUT.iso FILE... [--chapters 5m] [--title NAME] [--one-title]` and
// `zentrova-cli disc vcd OUT.cue FILE... [--title NAME]`; --force in both puts files that
// fail verification on the disc all the same.
struct DiscCommand {
    CLI::App* dvd = nullptr;
    CLI::App* vcd = nullptr;
    std::string output;
    std::vector<std::string> files;
    std::string chapters;
    std::string title = "ZENTROVA";
    bool one_title = false;
    bool force = false;  // files that fail verification go on the disc too
};

void add_disc_command(CLI::App& app, DiscCommand& command);

// Runs the parsed command: progress lines on stdout, the reason of a refusal on stderr.
// Returns 0 when the image was built and read back, 1 otherwise.
int run_disc_command(const DiscCommand& command);

}  // namespace zentrova::cli
