#pragma once

#include <string>
#include <vector>

#include "app/job_queue.h"

namespace zentrova {

// What the batch driver needs from a front end: the jobs in the order they are shown, the
// job rows, the log pane, the progress bar, the running/idle look and message boxes. The Qt
// window and the command line implement it; tests record it.
class DriverView {
  public:
    virtual ~DriverView() = default;

    // The queue the driver takes its jobs from, and the ids in the view's order (the driver
    // runs the first waiting one).
    virtual JobQueue& job_queue() = 0;
    virtual std::vector<JobId> job_order() const = 0;
    // The job's state or progress changed in the queue: show it. A new state (`saved`) is
    // also written to the batch list at once, so a crash never loses a finished job.
    virtual void job_changed(JobId id, bool saved) = 0;
    virtual void select_job(JobId id) = 0;
    // Before the next job is chosen: take in changes others made to the list meanwhile.
    virtual void refresh_jobs() {}

    // One log line, already free of line breaks ("" never arrives: it is sent as " ").
    virtual void log_line(const std::string& text) = 0;
    virtual void set_progress(int percent) = 0;
    // Running: buttons disabled, Encoding captioned "Stop", header sorting off; idle: back.
    virtual void set_running(bool running) = 0;
    virtual void repaint() {}

    // Modal message boxes titled with the product name.
    virtual void show_error(const std::string& text) = 0;
    virtual void show_info(const std::string& text) = 0;
    virtual bool ask_yes_no(const std::string& text) = 0;
};

}  // namespace zentrova
