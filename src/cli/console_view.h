#pragma once

#include <unistd.h>

#include <functional>

#include <string>
#include <vector>
#include "common/reporter.h"

#include "app/job_list_driver_view.h"

namespace zentrova::cli {

// The terminal as the driver's view: log lines on stdout, errors and questions on stderr,
// a progress bar on stderr when it is a terminal (plain percentage lines otherwise).
// The jobs are the model's, in list order; each job's new status is written to the model's
// batch list file as the job ends. Questions are answered Yes: the command line asked for
// what it does. A standard output that is gone (a closed pipe) is the Stop command.
class ConsoleView final : public JobListDriverView {
  public:
    explicit ConsoleView(JobListModel& model) : JobListDriverView(model) {}
    // The flag a closed standard output sets.
    void stop_with(AbortFlag& abort_requested) { abort_requested_ = &abort_requested; }

    void refresh_jobs() override;
    void log_line(const std::string& text) override;
    void set_progress(int percent) override;
    void set_running(bool) override {}
    void show_error(const std::string& text) override;
    void show_info(const std::string& text) override;
    bool ask_yes_no(const std::string& text) override;
    // True once standard output was found closed.
    bool output_closed() const { return output_closed_; }

  private:
    void clear_progress_line();

    AbortFlag* abort_requested_ = nullptr;
    bool output_closed_ = false;
    bool progress_is_terminal_ = ::isatty(2) != 0;
    bool progress_drawn_ = false;
    int last_percent_ = -1;
};

}  // namespace zentrova::cli
