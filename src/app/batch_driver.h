#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/driver_view.h"
#include "app/encoding_job.h"
#include "app/report_queues.h"
#include "app/system_setup.h"
#include "app/worker.h"
#include "common/encoding_settings.h"
#include "common/reporter.h"
#include "common/video_engine.h"

namespace zentrova {

// Texts of the job summary line.
std::string bit_rate_text(const EncodingSettings& settings);
std::string job_summary_line(const EncodingSettings& settings, bool with_audio = true);
// "      Layer 2, 224Kbps bitrate", or the LPCM format of a DVD with LPCM audio.
std::string audio_format_line(const EncodingSettings& settings);
// "      System type : ..." for the four kinds, empty for any other value.
std::string system_type_line(SystemType type);

// Everything the driver works with; owned by the front end's pipeline.
struct DriverParts {
    EncodingSettings& settings;
    AbortFlag& abort_requested;
    ReportQueues& queues;
    VideoEngine& video;  // the driver opens and closes the source through it
    Worker& video_worker;
    Worker& audio_worker;
    Worker& mux_worker;
    DriverView& view;                   // also the job queue
    std::function<uint32_t()> tick_ms;  // millisecond uptime counter
    TempNameFunction make_temp;
    const Preferences& preferences;  // read at the start of every job
};

// Runs the batch on the UI thread: starts the first waiting job of the view's order, chains
// the stages on the workers' completion notices, logs, shows progress, handles Stop and the
// abort paths, and starts the next waiting job by itself. Jobs are named by their id only.
// A job that fails is reported with its paths, marked Skip, and the batch goes on; a job
// whose source is missing stays waiting for a later run. The stream is written to a
// temporary name beside the target and renamed over it when the job succeeds.
class BatchDriver {
  public:
    explicit BatchDriver(DriverParts parts);

    // The Encoding command: start the batch when idle, ask to stop it when running.
    void encoding_command();
    bool running() const { return driver_state_ == kRunning; }
    // Jobs of the last batch that failed (marked Skip), and whether it was stopped.
    int failed_jobs() const { return failed_jobs_; }

    // Notices from the workers (1025, 1026, 1029, 1030-1032), routed here by the UI mailbox.
    intptr_t handle_notice(Message message, intptr_t param);

    void on_video_done(bool success);
    void on_audio_done(bool success);
    void on_mux_done(bool success);
    void on_error_lines();
    void on_log_lines();
    void on_progress();

    // One log line: line breaks removed, an empty text written as " ".
    void log(const std::string& text);

  private:
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kIdle = 2;

    void start_next_job();
    bool start_job();
    // Steps of start_job: the source's log lines; the new file beside the target the
    // stream goes to; the engines' preparation; the log lines of what the file will be.
    void log_job_source();
    bool create_target_temp();
    bool prepare_engines();
    void log_job_output();
    void set_running_ui();
    void set_idle_ui();
    void job_succeeded(const char* finished_format);
    // The running job failed: its message, a log line, everything it made removed, Skip.
    void fail_job(const std::string& text);
    void abort_job(bool remove_target_temp);
    void stop_prepared_workers();
    void delete_job_files();
    void end_of_job();
    std::string elapsed_seconds() const;

    DriverParts p_;
    int32_t driver_state_ = kIdle;
    JobId current_id_ = 0;
    EncodingJob current_job_;  // the running job as it was when it started
    std::set<JobId> passed_;   // jobs this batch has taken already
    int failed_jobs_ = 0;
    SetupDriverState setup_;
    std::string audio_temp_path_;
    std::string target_temp_path_;
    uint32_t job_start_tick_ = 0;
    // Temporary streams made for the running job (names persist across jobs, files don't).
    bool job_has_video_temp_ = false;
    bool job_has_audio_temp_ = false;
    // Workers prepared for the running job and not stopped yet.
    bool video_prepared_ = false, audio_prepared_ = false, mux_prepared_ = false;
    bool source_open_ = false;
};

}  // namespace zentrova
