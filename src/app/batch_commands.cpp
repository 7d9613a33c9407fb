/*
 * Carries out the command-line batch commands and single encodes, each returning an exit code. A
 * list command opens the list file through a BatchListStore, loads it into a JobListModel, finds
 * the job by its 1-based number, makes the change and reports it on the context's output or error
 * stream. Adding and editing apply the option flags and confirmation through ConsolePrompts, which
 * answers the dialog's questions from the terminal. Running holds the list's run lock while the
 * context's run function works through the model. Single and piped encodes use a model with no
 * store, so their job is never kept.
 */
#include "app/batch_commands.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <ostream>

#include "app/batch_export.h"
#include "app/batch_list_file.h"
#include "app/batch_run_lock.h"
#include "app/job_list_model.h"
#include "app/output_preview.h"
#include "app/piped_source.h"
#include "app/preset_table.h"
#include "common/temp_name.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

constexpr const char* kProgram = "zentrova-cli: ";

// The terminal as the dialog's and the job list's message boxes.
class ConsolePrompts final : public OptionView, public JobListPrompts {
  public:
    explicit ConsolePrompts(const CommandContext& ctx) : ctx_(ctx) {}

    void warn(const std::string& text) override { *ctx_.err << "warning: " << text << "\n"; }
    void log_line(const std::string& text) override { *ctx_.out << text << "\n"; }
    void show_info(const std::string& text) override { *ctx_.err << text << "\n"; }
    void show_warning(const std::string& text) override { warn(text); }
    // Answers Yes at once under assume_yes, and No when there is no input stream or it has ended.
    // Otherwise only an answer starting with y or Y is Yes, so an empty line is No. With
    // echo_answers the typed answer is repeated on the error stream.
    bool ask_yes_no(const std::string& text) override {
        *ctx_.err << text;
        if (ctx_.assume_yes) {
            *ctx_.err << " [y/N] y (--yes)\n";
            return true;
        }
        if (ctx_.in == nullptr) {
            *ctx_.err << " [y/N] n (no input; --yes answers Yes)\n";
            return false;
        }
        *ctx_.err << " [y/N] " << std::flush;
        std::string answer;
        if (!std::getline(*ctx_.in, answer)) {
            *ctx_.err << "n (no input)\n";
            return false;
        }
        if (ctx_.echo_answers) *ctx_.err << answer << "\n";
        return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    }

  private:
    // Held by reference, so the prompts must not outlive the context they were made from.
    const CommandContext& ctx_;
};

// Falls back to the path as given when it cannot be made absolute. lexically_normal removes "."
// and ".." parts, and a trailing slash is dropped except for the root: "out/" run from /work gives
// "/work/out".
std::string absolute_path(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return path;
    std::string normal = p.lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// The model of the batch list file: every change to it is written at once, under the lock.
bool load(const CommandContext& ctx, const BatchListStore& store, JobListModel& model) {
    // The store is attached before reload so that reload reads this list. Notes are shown even
    // when loading fails.
    model.attach_store(&store, ctx.load_probe);
    std::vector<std::string> notes;
    std::string error;
    const bool ok = model.reload(notes, error);
    for (const auto& note : notes) *ctx.err << kProgram << "note: " << note << "\n";
    if (!ok) *ctx.err << kProgram << error << "\n";
    return ok;
}

// After a change: false (with the reason shown) when it could not be written.
bool saved(const CommandContext& ctx, const JobListModel& model) {
    // An empty last_save_error is taken to mean the model's last change was written.
    if (model.last_save_error().empty()) return true;
    *ctx.err << kProgram << model.last_save_error() << "\n";
    return false;
}

// The row of job `number` (1-based, saved order), or -1 after an error message.
int row_of_number(const CommandContext& ctx, const JobListModel& model, int number) {
    const auto count = static_cast<int>(model.jobs().size());
    // Converts through row_of_job_index because display rows are not assumed to follow the saved
    // order. For example, number 3 of 5 jobs is job index 2.
    if (number >= 1 && number <= count) return model.row_of_job_index(number - 1);
    if (count == 0)
        *ctx.err << kProgram << "the batch list is empty\n";
    else
        *ctx.err << kProgram
                 << strprintf("no job %d: the batch list has jobs 1 to %d\n", number, count);
    return -1;
}

void print_notes(const CommandContext& ctx, const std::vector<std::string>& notes) {
    for (const auto& note : notes) *ctx.err << "note: " << note << "\n";
}

// Applies the flags, then OK; false after the reason was shown.
bool apply_and_confirm(const CommandContext& ctx, OptionState& state, const OptionFlags& flags,
                       ConsolePrompts& prompts) {
    open_options(state);
    // The copy's kbps_is_average always follows the two_pass preference, whatever the caller set
    // in `flags`.
    OptionFlags effective = flags;
    effective.kbps_is_average = ctx.prefs.two_pass;
    const FlagOutcome outcome = apply_option_flags(state, effective, prompts);
    print_notes(ctx, outcome.notes);
    if (!outcome.ok) {
        *ctx.err << kProgram << outcome.error << "\n";
        return false;
    }
    std::vector<std::string> notes;
    // Notes from confirming are printed even when the options are refused, before the refusal
    // message.
    const bool accepted = confirm_with_notes(state, prompts, notes);
    print_notes(ctx, notes);
    if (!accepted) *ctx.err << kProgram << "the options were not accepted\n";
    return accepted;
}

// The Add flow without a dialog: the source checked and probed, the options applied, the
// job appended. False after the reason was shown. `warn_about_source`: false when the job
// runs at once, whose log repeats what is wrong with the source.
bool add_job(const CommandContext& ctx, JobListModel& model, const std::string& source_arg,
             const std::string& output, const OptionFlags& flags, bool warn_about_source,
             bool spooled = false) {
    ConsolePrompts prompts(ctx);
    // The source is made absolute before any check, so the stored job keeps the full path. A
    // spooled source skips the .avi extension check.
    const std::string source = absolute_path(source_arg);
    if (!spooled && !has_avi_extension(source)) {
        *ctx.err << kProgram << source << ": not an .avi file\n";
        return false;
    }
    if (!check_source_path(source, prompts)) return false;
    ProbedSource probe;
    std::string reason;
    // A missing probe function counts as an unusable source. An empty reason gets a default
    // message naming the source.
    if (!ctx.probe || !ctx.probe(source, probe, reason)) {
        *ctx.err << kProgram << (reason.empty() ? source + ": not a usable source" : reason)
                 << "\n";
        return false;
    }
    if (warn_about_source && !probe.unused_audio_reason.empty())
        prompts.warn(probe.unused_audio_reason);
    if (warn_about_source && !probe.missing_frames_reason.empty())
        prompts.warn(source + ": " + probe.missing_frames_reason);
    // Order matters: options from the probe, then the scale preference, then the output path, and
    // the flags last inside apply_and_confirm.
    OptionState state = options_for_add(source, probe);
    state.scale_mode = ctx.prefs.scale;
    if (!output.empty()) state.target_path = absolute_path(output);
    if (!apply_and_confirm(ctx, state, flags, prompts)) return false;
    // The preview is printed before finish_add, so it appears even when the job is then not added.
    const OutputFacts facts = output_facts_for(state, ctx.prefs);
    for (const std::string& line : describe_output(facts, preview_output(facts), "  "))
        *ctx.out << line << "\n";
    if (!model.finish_add(state, probe, prompts)) {
        *ctx.err << kProgram << "the job was not added\n";
        return false;
    }
    return true;
}

}  // namespace

int batch_list(const CommandContext& ctx) {
    const BatchListStore store(ctx.list_path);
    JobListModel model;
    if (!load(ctx, store, model)) return kExitFailure;
    if (model.shows_placeholder()) {
        *ctx.out << "The batch list is empty.\n";
        return kExitOk;
    }
    std::vector<std::vector<std::string>> table;
    std::vector<std::string> header{"#"};
    // One header cell "#" plus one per column. Rows are numbered by saved order, but their cells
    // come from each job's display row.
    for (int c = 0; c < kColumnCount; ++c) header.emplace_back(column_caption(c));
    table.push_back(header);
    for (std::size_t i = 0; i < model.jobs().size(); ++i) {
        const RowTexts& cells = model.row_cells(model.row_of_job_index(i));
        std::vector<std::string> line{std::to_string(i + 1)};
        line.insert(line.end(), cells.begin(), cells.end());
        table.push_back(line);
    }
    // The first pass finds each column's widest cell. The second pads every cell but the last to
    // that width plus two spaces, so a column 5 wide puts "#" and 6 spaces; no line ends in
    // spaces.
    std::vector<std::size_t> width(header.size(), 0);
    for (const auto& line : table)
        for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
    for (const auto& line : table) {
        std::string text;
        for (std::size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            if (c + 1 < line.size()) text += std::string(width[c] - line[c].size() + 2, ' ');
        }
        *ctx.out << text << "\n";
    }
    return kExitOk;
}

// Runs the waiting jobs of the list while holding its run lock, so no other run takes them.
int run_locked(const CommandContext& ctx, JobListModel& model) {
    // The lock object stays in scope until ctx.run returns. If the lock cannot be taken, the run
    // is refused with the lock's error.
    if (!ctx.run) return kExitFailure;
    std::string error;
    const BatchRunLock lock = BatchRunLock::take(ctx.list_path, error);
    if (!lock.held()) {
        *ctx.err << kProgram << error << "\n";
        return kExitFailure;
    }
    return ctx.run(model);
}

int batch_add(const CommandContext& ctx, const std::string& source, const std::string& output,
              const OptionFlags& flags) {
    const BatchListStore store(ctx.list_path);
    JobListModel model;
    if (!load(ctx, store, model)) return kExitFailure;
    if (!add_job(ctx, model, source, output, flags, true)) return kExitFailure;
    // The added job is the model's last, copied before it is printed.
    const EncodingJob job = model.jobs().back();
    *ctx.out << strprintf("Added job %d: %s -> %s\n  %s\n", static_cast<int>(model.jobs().size()),
                          job.source_path.c_str(), job.target_path.c_str(),
                          describe_options(job, ctx.prefs.two_pass).c_str());
    return kExitOk;
}

int batch_edit(const CommandContext& ctx, int number, const std::optional<std::string>& output,
               const OptionFlags& flags) {
    const BatchListStore store(ctx.list_path);
    JobListModel model;
    if (!load(ctx, store, model)) return kExitFailure;
    const int row = row_of_number(ctx, model, number);
    if (row < 0) return kExitFailure;
    // A copy of the job before the edit, for describe_changes. The edited job is found afterwards
    // by its id rather than by row.
    const EncodingJob before = *model.job_for_row(row);
    std::string reason;
    // Wraps the context's probe so a failure's reason is captured for the message below.
    const ProbeFunction probe = [&](const std::string& path, ProbedSource& p) {
        return ctx.probe && ctx.probe(path, p, reason);
    };
    OptionState state;
    if (!model.begin_edit(row, probe, state)) {
        *ctx.err << kProgram
                 << (reason.empty() ? before.source_path + ": not a usable source" : reason)
                 << "\n";
        return kExitFailure;
    }
    if (output) state.target_path = absolute_path(*output);
    ConsolePrompts prompts(ctx);
    if (!apply_and_confirm(ctx, state, flags, prompts)) return kExitFailure;
    if (!model.finish_edit(row, state, prompts)) {
        *ctx.err << kProgram << "the job was not changed\n";
        return kExitFailure;
    }
    const QueuedJob* after = model.queue().find(before.id);
    if (after == nullptr) return kExitFailure;
    const std::vector<std::string> changes = describe_changes(before, after->job);
    if (changes.empty())
        *ctx.out << strprintf("Job %d is unchanged.\n", number);
    else
        *ctx.out << strprintf("Job %d changed:\n", number);
    for (const auto& change : changes) *ctx.out << "  " << change << "\n";
    return kExitOk;
}

int batch_remove(const CommandContext& ctx, int number) {
    const BatchListStore store(ctx.list_path);
    JobListModel model;
    if (!load(ctx, store, model)) return kExitFailure;
    const int row = row_of_number(ctx, model, number);
    if (row < 0) return kExitFailure;
    // The source path is copied first because the job is gone after remove_row.
    const std::string source = model.job_for_row(row)->source_path;
    model.remove_row(row);
    if (!saved(ctx, model)) return kExitFailure;
    *ctx.out << strprintf("Removed job %d (%s).\n", number, source.c_str());
    return kExitOk;
}

int batch_skip(const CommandContext& ctx, int number) {
    const BatchListStore store(ctx.list_path);
    JobListModel model;
    if (!load(ctx, store, model)) return kExitFailure;
    const int row = row_of_number(ctx, model, number);
    if (row < 0) return kExitFailure;
    // The id is taken before toggling, and the job is found again by id. "removed" is printed if
    // it is no longer there.
    const JobId id = model.id_for_row(row);
    model.toggle_status(row);
    if (!saved(ctx, model)) return kExitFailure;
    const QueuedJob* job = model.queue().find(id);
    *ctx.out << strprintf("Job %d: %s\n", number, job ? job->job.status.c_str() : "removed");
    return kExitOk;
}

int batch_run(const CommandContext& ctx) {
    const BatchListStore store(ctx.list_path);
    JobListModel model;
    if (!load(ctx, store, model)) return kExitFailure;
    const auto& entries = model.queue().entries();
    // The run lock is taken only when some entry is Waiting. Otherwise the command succeeds
    // without running anything.
    const bool any_waiting = std::any_of(entries.begin(), entries.end(), [](const QueuedJob& e) {
        return e.state == JobState::Waiting;
    });
    if (!any_waiting) {
        *ctx.out << "No job is waiting.\n";
        return kExitOk;
    }
    return run_locked(ctx, model);
}

int batch_export(const CommandContext& ctx, const std::string& program) {
    const BatchListStore store(ctx.list_path);
    JobListModel model;
    if (!load(ctx, store, model)) return kExitFailure;
    int exported = 0, refused = 0;
    const std::vector<EncodingJob> jobs = model.jobs();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const EncodingJob& job = jobs[i];
        if (job_state_from_text(job.status) != JobState::Waiting) continue;
        // Numbers come from the position in the whole list, so skipped jobs keep their numbers. A
        // refused job does not stop the others, but it makes the exit code a failure.
        const int number = static_cast<int>(i) + 1;
        ProbedSource probe;
        std::string reason;
        std::optional<std::vector<std::string>> args;
        if (ctx.probe && ctx.probe(job.source_path, probe, reason))
            args = encode_arguments_for(job, probe, ctx.prefs, reason);
        if (!args) {
            *ctx.err << kProgram
                     << strprintf("job %d (%s) is not exported: %s\n", number,
                                  job.source_path.c_str(),
                                  reason.empty() ? "its source cannot be read" : reason.c_str());
            ++refused;
            continue;
        }
        *ctx.out << shell_line(program, *args) << "\n";
        ++exported;
    }
    *ctx.err << strprintf("%d waiting job%s exported", exported, exported == 1 ? "" : "s")
             << (refused > 0 ? strprintf(", %d not exported", refused) : std::string()) << "\n";
    return refused > 0 ? kExitFailure : kExitOk;
}

int batch_import(const CommandContext& ctx) {
    const BatchListStore store(ctx.list_path);
    JobListModel model;
    if (!load(ctx, store, model)) return kExitFailure;
    int done = 0, waiting = 0;
    const std::vector<EncodingJob> jobs = model.jobs();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const EncodingJob& job = jobs[i];
        if (job_state_from_text(job.status) != JobState::Waiting) continue;
        const int number = static_cast<int>(i) + 1;
        // An empty reason means the job's target is judged finished. Each job marked Done is saved
        // at once, and the first save failure ends the command.
        const std::string why = unfinished_target_reason(job);
        if (!why.empty()) {
            *ctx.out << strprintf("Job %d: still waiting (%s)\n", number, why.c_str());
            ++waiting;
            continue;
        }
        if (!model.set_state(job.id, JobState::Done) || !saved(ctx, model)) return kExitFailure;
        *ctx.out << strprintf("Job %d: Done (%s)\n", number, job.target_path.c_str());
        ++done;
    }
    *ctx.out << strprintf("%d job%s marked Done, %d still waiting\n", done, done == 1 ? "" : "s",
                          waiting);
    return kExitOk;
}

int encode_one(const CommandContext& ctx, const std::string& source, const std::string& output,
               const OptionFlags& flags) {
    JobListModel model;  // no list file: the job is not kept
    if (!add_job(ctx, model, source, output, flags, false)) return kExitFailure;
    *ctx.out << "Encoding " << model.jobs().back().target_path << "\n  "
             << describe_options(model.jobs().back(), ctx.prefs.two_pass) << "\n";
    return ctx.run ? ctx.run(model) : kExitFailure;
}

int encode_piped(const CommandContext& ctx, const std::string& video, const std::string& wav,
                 const std::string& output, const OptionFlags& flags) {
    if (output.empty()) {
        *ctx.err << kProgram << "piped input needs -o (the target MPEG file)\n";
        return kExitFailure;
    }
    // Once it is made, the spool file is removed on every path below, whether spooling or the
    // encode fails or succeeds.
    const std::string spool = make_temp_name("piped");
    if (spool.empty()) {
        *ctx.err << kProgram << "cannot create a temporary file in " << temp_directory() << "\n";
        return kExitFailure;
    }
    const SpoolResult spooled = spool_piped_input(video, wav, spool);
    if (!spooled.ok) {
        remove_temp_file(spool);
        *ctx.err << kProgram << spooled.error << "\n";
        return kExitFailure;
    }
    *ctx.out << "Piped input: " << spooled.description << ", " << spooled.frames << " frames"
             << (wav.empty() ? ", no audio" : ", audio from " + wav) << "\n";
    JobListModel model;
    int status = kExitFailure;
    // Spooled is true because the spool file is a temporary name, not an .avi source. Source
    // warnings are off because the job runs at once.
    if (add_job(ctx, model, spool, output, flags, false, true)) {
        *ctx.out << "Encoding " << model.jobs().back().target_path << "\n  "
                 << describe_options(model.jobs().back(), ctx.prefs.two_pass) << "\n";
        status = ctx.run ? ctx.run(model) : kExitFailure;
    }
    remove_temp_file(spool);
    return status;
}

std::string option_help_text() {
    std::string text = "Presets (--preset):\n";
    for (const auto& p : preset_names()) {
        std::string caption(preset(p.family, p.slot).caption);
        // Trims spaces at both ends. A caption of only spaces becomes empty, since the first erase
        // clears it and the second then erases from 0.
        caption.erase(0, caption.find_first_not_of(' '));
        caption.erase(caption.find_last_not_of(' ') + 1);
        text += strprintf("  %-16s %s\n", std::string(p.name).c_str(), caption.c_str());
    }
    text += "Frame rates (--fps):";
    for (const auto& f : frame_rate_short_names()) text += " " + std::string(f);
    text += "\nAudio bit rates in kbit/s (--audio-kbps):";
    for (const auto& a : audio_bit_rate_list()) text += " " + std::string(a);
    text += "\nAspect entries (--aspect N or the pel ratio), MPEG-1 presets:\n";
    // Entries are numbered from 1, matching --aspect N.
    for (std::size_t i = 0; i < aspect_list(kFamilyMpeg1).size(); ++i)
        text += strprintf("  %2d  %s\n", static_cast<int>(i + 1),
                          std::string(aspect_list(kFamilyMpeg1)[i]).c_str());
    text += "Aspect entries (--aspect N, or 1:1 4:3 16:9 2.21:1), MPEG-2 presets:\n";
    for (std::size_t i = 0; i < aspect_list(kFamilyMpeg2).size(); ++i)
        text += strprintf("  %2d  %s\n", static_cast<int>(i + 1),
                          std::string(aspect_list(kFamilyMpeg2)[i]).c_str());
    text +=
        "Options are applied as in the option dialog: the preset first, then the others;\n"
        "a value the preset's rules change is reported.\n";
    return text;
}

}  // namespace zentrova
