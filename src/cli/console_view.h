#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/job_list_driver_view.h"
#include "common/reporter.h"

namespace zentrova::cli {

// How encoding progress is shown on standard error.
enum class ProgressStyle {
    Auto,   // a line updated in place on a terminal, a labelled line per tenth otherwise
    Quiet,  // none (errors and the job summaries still appear)
    Json,   // one JSON object per line and event: stage, progress, done (for scripts)
};

// What a finished job produced, for its summary line.
struct JobSummary {
    std::string target_path;
    std::uintmax_t bytes = 0;
    int frames = 0;
    double frames_per_second = 0;  // of the stream
    double elapsed_seconds = 0;    // encoding time
};

// "Done: PATH  1.23 MB  10.01 s  1234 kbit/s  45.6 fps  1.52x real time"
std::string summary_line(const JobSummary& summary);
// {"event":"done","file":PATH,"bytes":N,"frames":N,"duration_s":X,"kbit_per_s":X,
//  "fps":X,"speed":X}
std::string summary_json(const JobSummary& summary);
// `text` as a JSON string, quotes included.
std::string json_string(const std::string& text);

// The terminal as the driver's view: log lines on stdout, errors and questions on stderr,
// the progress of the running stage ("Video", "Audio", "Multiplex") on stderr, and a
// summary line on stdout after a finished job's last log line. The jobs are the model's, in list
// order; each job's new status is written to the model's batch list file as the job ends. The
// driver's own question (stop?) is answered Yes: the command line asked for what it does. A
// standard output that is gone (a closed pipe) is the Stop command.
class ConsoleView final : public JobListDriverView {
  public:
    explicit ConsoleView(JobListModel& model, ProgressStyle style = ProgressStyle::Auto)
        : JobListDriverView(model), style_(style) {}
    // The flag a closed standard output sets.
    void stop_with(AbortFlag& abort_requested) { abort_requested_ = &abort_requested; }

    void refresh_jobs() override;
    void select_job(JobId id) override;
    void job_changed(JobId id, bool saved) override;
    void log_line(const std::string& text) override;
    void set_progress(int percent) override;
    void set_running(bool) override {}
    void show_error(const std::string& text) override;
    void show_info(const std::string& text) override;
    bool ask_yes_no(const std::string& text) override;
    // True once standard output was found closed.
    bool output_closed() const { return output_closed_; }

  private:
    using Clock = std::chrono::steady_clock;
    void clear_progress_line();
    void start_stage(const char* name);
    void draw_progress_line(int percent);
    void write_json(const std::string& object);

    ProgressStyle style_;
    AbortFlag* abort_requested_ = nullptr;
    bool output_closed_ = false;
    bool progress_is_terminal_ = ::isatty(2) != 0;
    bool progress_drawn_ = false;
    int last_percent_ = -1;
    int last_tenth_ = 0;
    const char* stage_ = "Encoding";
    Clock::time_point job_start_ = Clock::now();
    Clock::time_point stage_start_ = Clock::now();
    int job_frames_ = 0;           // from the video stage's "Total frame" line
    std::string pending_summary_;  // shown after the job's "Encoding finished" line
    std::string pending_json_;
};

}  // namespace zentrova::cli
