#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/encoding_job.h"
#include "app/job_list_model.h"
#include "app/option_flags.h"
#include "app/probe_hook.h"
#include "common/preferences.h"

namespace zentrova {

// Probes a source named by the user; on failure `reason` says why in one line.
using SourceProbeFunction =
    std::function<bool(const std::string& path, ProbedSource& probe, std::string& reason)>;
// Runs every waiting job of the model; returns the exit code. A model with a batch list file
// gets each job's new status written to it as the job ends.
using BatchRunner = std::function<int(JobListModel& model)>;

// What the batch commands work with. Output goes to `out`, errors, warnings and questions
// to `err`; questions are answered from `in` (a line starting with y or Y is Yes), or
// all with Yes when `assume_yes` is set, or all with No when `in` is null.
struct CommandContext {
    std::string list_path;     // the batch list file
    ProbeFunction load_probe;  // for the stored jobs: no output
    SourceProbeFunction probe;
    BatchRunner run;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    std::istream* in = nullptr;
    bool assume_yes = false;
    bool echo_answers = false;  // repeat an answer read from `in` (a pipe shows none)
    Preferences prefs;          // the preferences file with the command line's overrides
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// batch list: the jobs in saved order, numbered from 1, with the job list's texts.
int batch_list(const CommandContext& ctx);
// batch add: a new job at the end of the list. An empty `output` takes the default target
// (the source's folder and name with ".mpg").
int batch_add(const CommandContext& ctx, const std::string& source, const std::string& output,
              const OptionFlags& flags);
// batch edit: job `number` (1-based, saved order) reopened with its options, the flags
// applied on top, and stored with a new target when `output` is given.
int batch_edit(const CommandContext& ctx, int number, const std::optional<std::string>& output,
               const OptionFlags& flags);
int batch_remove(const CommandContext& ctx, int number);
// batch skip: the status toggle of the job list (Waiting <-> Skip, Done -> Skip).
int batch_skip(const CommandContext& ctx, int number);
// batch run: encodes every waiting job; each status is saved as its job ends, and jobs added
// meanwhile are taken too. Non-zero when any job failed.
int batch_run(const CommandContext& ctx);
// batch export: every waiting job as one `PROGRAM encode ...` line on `out` with all its
// options and the preferences spelled out (for GNU parallel, ssh or a cluster's job array).
// A job that cannot be written so is named on `err` and makes the status non-zero.
int batch_export(const CommandContext& ctx, const std::string& program);
// batch import: after exported lines ran elsewhere, each waiting job whose target is now a
// finished MPEG file, newer than its source, is marked Done.
int batch_import(const CommandContext& ctx);
// encode: one job made like batch add and run at once; the batch list is not touched.
int encode_one(const CommandContext& ctx, const std::string& source, const std::string& output,
               const OptionFlags& flags);
// `encode --video Y4M|- [--audio WAV]`: the raw input spooled into a temporary AVI file,
// then encoded like encode_one; the target must be named.
int encode_piped(const CommandContext& ctx, const std::string& video, const std::string& wav,
                 const std::string& output, const OptionFlags& flags);

// The text of `--help` that lists the presets and the values the options take.
std::string option_help_text();

}  // namespace zentrova
