#pragma once

#include <cstdint>
#include <functional>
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
    std::vector<EncodingJob>& jobs;
    DriverView& view;
    std::function<uint32_t()> tick_ms;  // millisecond uptime counter
    TempNameFunction make_temp;
    const Preferences& preferences;  // read at the start of every job
};

// Runs the batch on the UI thread: starts the first "Waiting" job, chains the stages on
// the workers' completion notices, logs, shows progress, handles Stop and the abort paths,
// and starts the next waiting job by itself.
class BatchDriver {
  public:
    explicit BatchDriver(DriverParts parts);

    // The Encoding command: start the batch when idle, ask to stop it when running.
    void encoding_command();
    bool running() const { return driver_state_ == kRunning; }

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

    bool start_job(EncodingJob& job);
    bool target_writable(const std::string& path) const;
    void set_running_ui();
    void set_idle_ui();
    void finish_job();
    void fatal(const std::string& text);
    void show_error(const std::string& text);
    void end_of_stage(const std::vector<std::string>& files_to_delete);
    void delete_job_temp_files(bool video, bool audio);
    std::string elapsed_seconds() const;

    DriverParts p_;
    int32_t driver_state_ = kIdle;
    int current_row_ = 0;
    EncodingJob* current_job_ = nullptr;
    SetupDriverState setup_;
    std::string audio_temp_path_;
    uint32_t job_start_tick_ = 0;
    // Temporary streams made for the running job (names persist across jobs, files don't).
    bool job_has_video_temp_ = false;
    bool job_has_audio_temp_ = false;
};

}  // namespace zentrova
