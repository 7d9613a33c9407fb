/*
 * Runs the probe command. The source is probed with a Reporter that writes log lines to one stream
 * and errors to another. The option rules of the Add flow are then applied with the chosen preset,
 * and the predicted output is described. NotesView collects the rules' warnings as notes, answers
 * every question No and drops log lines, so the run asks nothing.
 */
#include "cli/probe_command.h"

#include <iostream>
#include <ostream>
#include <vector>

#include "app/option_flags.h"
#include "app/option_state.h"
#include "app/output_preview.h"
#include "app/source_probe.h"

namespace zentrova::cli {

namespace {

class StreamReporter final : public Reporter {
  public:
    StreamReporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    void error(std::string_view text) override { err_ << text << '\n'; }
    void log(std::string_view text) override { out_ << text << '\n'; }
    // Progress is ignored, so a probe prints only its log and error lines.
    void progress(int) override {}

  private:
    std::ostream& out_;
    std::ostream& err_;
};

// The option rules' messages while a preset is tried on the source.
class NotesView final : public OptionView {
  public:
    void warn(const std::string& text) override { notes.push_back(text); }
    // Answering No means the rules never wait for input and take their negative branch.
    bool ask_yes_no(const std::string&) override { return false; }
    void log_line(const std::string&) override {}
    std::vector<std::string> notes;
};

}  // namespace

int run_probe_command(const std::string& path, const std::string& preset, const Preferences& prefs,
                      std::ostream& out, std::ostream& err) {
    StreamReporter reporter(out, err);
    SourceProbe probe;
    std::string reason;
    const bool usable = probe_source_with_reason(path, probe, reporter, reason, prefs.audio_track);
    // The flush puts the probe's log lines out before any refusal line on err, so the order holds
    // when both streams go to one terminal.
    out.flush();
    if (!usable) {
        err << "zentrova-cli: " << reason << '\n';
        return 1;
    }
    // What the Add flow with this preset would make of it.
    NotesView view;
    OptionState state = options_for_add(path, probe);
    // The scale mode from the preferences is set on the state here; the other preferences reach
    // the description later through output_facts_for.
    state.scale_mode = prefs.scale;
    open_options(state);
    OptionFlags flags;
    // An empty preset leaves flags.preset unset, and the heading below names mpeg1-auto for that
    // case.
    if (!preset.empty()) flags.preset = preset;
    const FlagOutcome outcome = apply_option_flags(state, flags, view);
    if (!outcome.ok) {
        err << "zentrova-cli: " << outcome.error << '\n';
        return 1;
    }
    const OutputFacts facts = output_facts_for(state, prefs);
    const OutputPreview preview = preview_output(facts);
    out << "Output (" << (preset.empty() ? "mpeg1-auto" : preset) << ") :\n";
    for (const std::string& line : describe_output(facts, preview, "   ")) out << line << '\n';
    for (const std::string& note : outcome.notes) out << "   note: " << note << '\n';
    out.flush();
    // A problem in the preview makes the exit status 1 even though the full description has
    // already been printed on out.
    if (!preview.problem.empty()) {
        err << "zentrova-cli: error: " << path << ": " << preview.problem << '\n';
        return 1;
    }
    return 0;
}

int run_probe_command(const std::string& path, const std::string& preset,
                      const Preferences& prefs) {
    return run_probe_command(path, preset, prefs, std::cout, std::cerr);
}

}  // namespace zentrova::cli
