/*
 * Builds the command line for the batch list and for one-off encodes on a CLI11 app.
 * make_command_context bundles the preferences, list path, probe callbacks and console streams
 * that a command needs. add_batch_commands registers each subcommand with options that write into
 * one shared Parsed record. Each subcommand's callback, once parsing has filled that record,
 * builds a fresh context and stores the chosen batch function's result in exit_code. The
 * overrides, exit_code and progress objects are captured by reference, so they must outlive the
 * parse.
 */
#include "cli/batch_command.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include "app/batch_list_file.h"
#include "app/source_probe.h"

namespace zentrova::cli {

CommandContext make_command_context(const BatchRunner& run, bool assume_yes,
                                    const PreferenceOverrides& overrides) {
    CommandContext ctx;
    // The command line's overrides are merged into the preferences once, when the context is
    // built.
    ctx.prefs = effective_preferences(overrides, std::cerr);
    ctx.list_path = batch_list_path();
    // The audio track is copied out so both probe lambdas capture a plain int and do not refer
    // back to ctx.
    const int track = ctx.prefs.audio_track;
    // load_probe discards the reason a probe fails, while probe hands it back to the caller; both
    // report nothing while probing.
    ctx.load_probe = [track](const std::string& path, ProbedSource& probe) {
        NullReporter quiet;
        std::string reason;
        return probe_source_with_reason(path, probe, quiet, reason, track);
    };
    ctx.probe = [track](const std::string& path, ProbedSource& probe, std::string& reason) {
        NullReporter quiet;
        return probe_source_with_reason(path, probe, quiet, reason, track);
    };
    ctx.run = run;
    ctx.out = &std::cout;
    ctx.err = &std::cerr;
    // Answers come from a terminal or a pipe alike (`yes | zentrova-cli encode ...`); an
    // empty or closed input answers No.
    ctx.in = &std::cin;
    // Set when standard input is not a terminal, such as a pipe or a file.
    ctx.echo_answers = ::isatty(STDIN_FILENO) == 0;
    ctx.assume_yes = assume_yes;
    return ctx;
}
namespace {

// Values of one command line, shared by the callbacks.
struct Parsed {
    OptionFlags flags;
    std::string source;
    std::string video;  // encode --video: YUV4MPEG2 file or "-"
    std::string wav;    // encode --audio
    std::string output;
    // Job number N for edit, remove and skip.
    int number = 0;
    bool assume_yes = false;
};

void add_option_flags(CLI::App& command, Parsed& p) {
    command.add_option("--preset", p.flags.preset, "Preset name (see `zentrova-cli presets`)");
    // --vbr and --no-vbr write the same field, as do --video-only and --no-video-only.
    command.add_flag_callback(
        "--vbr", [&p] { p.flags.vbr = true; }, "Variable bit rate on");
    command.add_flag_callback(
        "--no-vbr", [&p] { p.flags.vbr = false; }, "Variable bit rate off (constant bit rate)");
    command.add_option("--kbps", p.flags.kbps, "Video bit rate in kbit/s (0 to 1000000)");
    command.add_option("--audio-kbps", p.flags.audio_kbps, "Audio bit rate in kbit/s");
    command.add_flag_callback(
        "--video-only", [&p] { p.flags.video_only = true; }, "Encode no audio");
    command.add_flag_callback(
        "--no-video-only", [&p] { p.flags.video_only = false; }, "Encode the audio too");
    command.add_option("--fps", p.flags.fps, "Frame rate: 23.976 24 25 29.97 30 50 59.94 60");
    command
        .add_option_function<std::string>(
            "--aspect",
            [&p](const std::string& text) {
                // One or two digits pick a list entry ("3" sets aspect to 3), and two digits keep
                // std::stoi in range; anything else, such as "16:9", "0.9375" or "100", is kept as
                // text in aspect_value.
                const bool is_entry = !text.empty() && text.size() <= 2 &&
                                      text.find_first_not_of("0123456789") == std::string::npos;
                if (is_entry)
                    p.flags.aspect = std::stoi(text);
                else
                    p.flags.aspect_value = text;
            },
            "Display aspect 1:1 4:3 16:9 2.21:1 (MPEG-2), pel ratio such as 0.9375 (MPEG-1), "
            "or entry N of the list below")
        ->type_name("VALUE");
    // CLI11 rejects any chroma other than 420 or 422 during parsing, before a callback runs.
    command.add_option("--chroma", p.flags.chroma, "Chroma format: 420 or 422")
        ->check(CLI::IsMember({420, 422}));
    command.add_option("--dc-bits", p.flags.dc_bits, "Intra DC precision: 8 to 11")
        ->check(CLI::Range(8, 11));
    command.add_flag("-y,--yes", p.assume_yes, "Answer Yes to every question");
    command.footer(option_help_text());
}

}  // namespace

void add_batch_commands(CLI::App& app, BatchRunner run, int& exit_code,
                        PreferenceOverrides& overrides, ProgressStyle& progress) {
    // -q and --progress are added only to "encode" and "batch run"; both write the caller's
    // progress style, and an unknown --progress value fails the parse with a validation error.
    const auto add_quiet_flag = [&progress](CLI::App& command) {
        command.add_flag_callback(
            "-q,--quiet", [&progress] { progress = ProgressStyle::Quiet; },
            "No progress lines (errors and the summary of each job still appear)");
        command
            .add_option_function<std::string>(
                "--progress",
                [&progress](const std::string& text) {
                    if (text == "json")
                        progress = ProgressStyle::Json;
                    else if (text == "auto")
                        progress = ProgressStyle::Auto;
                    else
                        throw CLI::ValidationError(text + " is not auto or json");
                },
                "Progress on standard error: auto (default) or json (one object per line and "
                "event: stage, progress, done)")
            ->type_name("auto|json");
    };
    // One Parsed record is shared by every subcommand through a shared pointer, so the callbacks
    // that outlive this function still reach it.
    auto p = std::make_shared<Parsed>();
    // The context is built only when a callback runs, so assume_yes reflects the -y flag already
    // parsed.
    const auto context = [run, p, &overrides] {
        return make_command_context(run, p->assume_yes, overrides);
    };

    auto* batch = app.add_subcommand("batch", "Work on the batch list kept between runs");
    // "batch" alone is an error: exactly one of its subcommands must follow.
    batch->require_subcommand(1);

    auto* list = batch->add_subcommand("list", "Show the jobs, numbered in saved order");
    list->callback([&exit_code, context] { exit_code = batch_list(context()); });

    auto* add = batch->add_subcommand("add", "Add a job for an AVI source");
    add->add_option("source", p->source, "Source AVI file")->required();
    add->add_option("-o,--output", p->output, "Target MPEG file (default: beside the source)");
    add_option_flags(*add, *p);
    add->callback([&exit_code, context, p] {
        exit_code = batch_add(context(), p->source, p->output, p->flags);
    });

    auto* edit = batch->add_subcommand("edit", "Change the options or target of job N");
    edit->add_option("N", p->number, "Job number (batch list)")->required();
    auto* edit_output = edit->add_option("-o,--output", p->output, "New target MPEG file");
    add_option_flags(*edit, *p);
    // count() tells an absent -o from a given one, so batch_edit receives nullopt only when -o was
    // not on the command line.
    edit->callback([&exit_code, context, p, edit_output] {
        const std::optional<std::string> output =
            edit_output->count() > 0 ? std::optional<std::string>(p->output) : std::nullopt;
        exit_code = batch_edit(context(), p->number, output, p->flags);
    });

    auto* remove = batch->add_subcommand("remove", "Remove job N");
    remove->add_option("N", p->number, "Job number (batch list)")->required();
    remove->callback([&exit_code, context, p] { exit_code = batch_remove(context(), p->number); });

    auto* skip = batch->add_subcommand("skip", "Toggle job N between Waiting and Skip");
    skip->add_option("N", p->number, "Job number (batch list)")->required();
    skip->callback([&exit_code, context, p] { exit_code = batch_skip(context(), p->number); });

    auto* run_all = batch->add_subcommand("run", "Encode every waiting job");
    add_preference_flags(*run_all, overrides);
    add_quiet_flag(*run_all);
    run_all->callback([&exit_code, context] { exit_code = batch_run(context()); });

    auto* export_lines = batch->add_subcommand(
        "export",
        "Print every waiting job as one `zentrova-cli encode` line (for GNU parallel, ssh or a "
        "job array)");
    add_preference_flags(*export_lines, overrides);
    export_lines->callback(
        [&exit_code, context] { exit_code = batch_export(context(), "zentrova-cli"); });

    auto* import = batch->add_subcommand(
        "import", "Mark waiting jobs Done whose target an exported line has finished");
    import->callback([&exit_code, context] { exit_code = batch_import(context());
});

auto* encode = app.add_subcommand("encode", "Encode one AVI source now (not kept in the list)");
// source is not marked required, since --video can stand in for it; the callback checks that one
// of the two was given.
auto* source = encode->add_option("source", p->source, "Source AVI file");
auto* video = encode->add_option(
    "--video", p->video,
    "Raw input instead of an AVI file: YUV4MPEG2 pictures from a file or - (standard input)");
// --audio is accepted only with --video, and a source file cannot be combined with --video.
encode->add_option("--audio", p->wav, "RIFF WAVE sound to go with --video")->needs(video);
source->excludes(video);
encode->add_option("-o,--output", p->output, "Target MPEG file (default: beside the source)");
add_option_flags(*encode, *p);
add_preference_flags(*encode, overrides);
add_quiet_flag(*encode);
encode->callback([&exit_code, context, p, source, video] {
    // With --video the piped encoder gets the raw picture input and the optional WAVE file; when
    // neither option is given, the error names a missing source.
    if (video->count() > 0) {
        exit_code = encode_piped(context(), p->video, p->wav, p->output, p->flags);
    } else if (source->count() == 0) {
        throw CLI::RequiredError("source (or --video)");
    } else {
        exit_code = encode_one(context(), p->source, p->output, p->flags);
    }
});
}  // namespace zentrova::cli

}  // namespace zentrova::cli
