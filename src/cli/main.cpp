// zentrova-cli: the command-line front end over the engine library.
#include <CLI/CLI.hpp>

#include <string>

#include "cli/demo_command.h"

int main(int argc, char** argv) {
    CLI::App app{"Zentrova: batch encoder from AVI to MPEG-1, Video CD, MPEG-2 and DVD",
                 "zentrova-cli"};
    app.set_version_flag("--version", "zentrova-cli " ZENTROVA_VERSION);
    app.require_subcommand(1);

    auto* demo = app.add_subcommand(
        "demo", "Run a built-in two-job batch through the pipeline with stand-in engines");

    CLI11_PARSE(app, argc, argv);

    if (demo->parsed()) return zentrova::cli::run_demo_command();
    return 0;
}
