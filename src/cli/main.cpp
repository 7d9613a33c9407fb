// zentrova-cli: the command-line front end over the engine library.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "app/real_engines.h"
#include "cli/batch_command.h"
#include "cli/batch_run.h"
#include "cli/demo_command.h"
#include "cli/disc_command.h"
#include "cli/plan_command.h"
#include "cli/preference_flags.h"
#include "cli/presets_command.h"
#include "cli/probe_command.h"
#include "cli/verify_command.h"

int main(int argc, char** argv) {
    using namespace zentrova;
    CLI::App app{"Zentrova: batch encoder from AVI to MPEG-1, Video CD, MPEG-2 and DVD",
                 "zentrova-cli"};
    // ZENTROVA_VERSION is joined to the literal by adjacent string concatenation, so it must be a
    // string literal defined at compile time.
    app.set_version_flag("--version", "zentrova-cli " ZENTROVA_VERSION);
    // CLI11 refuses a command line without exactly one subcommand, so one of the branches below,
    // or a batch command, is what ran.
    app.require_subcommand(1);
    app.footer(
        "Presets: `zentrova-cli presets` prints the table of what each one produces.\n"
        "Options of a command: `zentrova-cli COMMAND --help`. Manual: `man zentrova-cli`.");

    std::string probe_path;
    auto* probe =
        app.add_subcommand("probe", "Check that an AVI file can be encoded and describe it");
    probe->add_option("FILE", probe_path, "Source AVI file")->required();
    std::string probe_preset;
    probe->add_option("--preset", probe_preset,
                      "Also say what this preset would write (default mpeg1-auto)");
    cli::PreferenceOverrides probe_overrides;
    cli::add_preference_flags(*probe, probe_overrides);

    auto* presets = app.add_subcommand("presets", "List the presets and what each produces");

    std::string verify_path, verify_target;
    bool verify_json = false;
    auto* verify = app.add_subcommand(
        "verify", "Check an MPEG file's structure, buffers and the rules of a disc");
    verify->add_option("FILE", verify_path, "MPEG file (system, program or elementary stream)")
        ->required();
    verify
        ->add_option("--target", verify_target, "Also check the rules of dvd, vcd, mpeg1 or mpeg2")
        ->check(CLI::IsMember({"dvd", "vcd", "mpeg1", "mpeg2"}));
    verify->add_flag("--json", verify_json, "Print the report as JSON");

    cli::DiscCommand disc;
    cli::add_disc_command(app, disc);
    cli::PlanCommand plan;
    cli::add_plan_command(app, plan);

    // Stand-in engines for trying the pipeline; not a user command, so not in the help.
    auto* demo = app.add_subcommand("demo", "Run a two-job batch with stand-in engines");
    // An empty group name hides the subcommand from the help output, but it still parses.
    demo->group("");

    int exit_code = 0;
    cli::PreferenceOverrides overrides;
    cli::ProgressStyle progress = cli::ProgressStyle::Auto;
    // The batch commands receive a callback rather than a result. The callback runs the batch with
    // the real engines and reads overrides and progress by reference, so it sees the values the
    // flags set during parsing. The batch outcome reaches exit_code, which is also handed over
    // here.
    cli::add_batch_commands(
        app,
        [&overrides, &progress](JobListModel& model) {
            return cli::run_batch(model, make_real_engines,
                                  cli::effective_preferences(overrides, std::cerr), progress);
        },
        exit_code, overrides, progress);

    // CLI11_PARSE returns from main with CLI11's exit code on a parse error, on --help or on
    // --version, so the code below runs only after a successful parse.
    CLI11_PARSE(app, argc, argv);

    if (probe->parsed())
        return cli::run_probe_command(probe_path, probe_preset,
                                      cli::effective_preferences(probe_overrides, std::cerr));
    if (presets->parsed()) {
        cli::print_preset_table(std::cout);
        return 0;
    }
    if (verify->parsed())
        return cli::run_verify_command(verify_path, verify_target, verify_json, std::cout,
                                       std::cerr);
    if (disc.dvd->parsed() || disc.vcd->parsed()) return cli::run_disc_command(disc);
    // The plan command builds its context with its own overrides, not the ones shared by the batch
    // commands.
    if (plan.command->parsed())
        return cli::run_plan_command(
            plan, cli::make_command_context(BatchRunner{}, true, plan.overrides));
    if (demo->parsed()) return cli::run_demo_command();
    // Reached when none of the subcommands above was parsed; the value is whatever the batch
    // commands stored in exit_code.
    return exit_code;
}
