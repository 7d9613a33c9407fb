#pragma once

#include <string>

namespace zentrova {

// What the batch driver needs from a front end: the job list rows, the log pane, the
// progress bar, the running/idle look, message boxes, and the process end. The Qt window
// and the command line implement it; tests record it.
class DriverView {
  public:
    virtual ~DriverView() = default;

    // Job list: row texts in view order (column 1 = status, column 7 = target full path).
    virtual int row_count() const = 0;
    virtual std::string row_status(int row) const = 0;
    virtual std::string row_target(int row) const = 0;
    virtual void set_row_status(int row, const std::string& text) = 0;
    virtual void select_only_row(int row) = 0;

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

    // A fatal stage failure ends the process; the list is saved first so nothing is lost.
    virtual void save_job_list() = 0;
    virtual void end_process(int exit_code) = 0;
};

}  // namespace zentrova
