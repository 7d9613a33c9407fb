#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/driver_view.h"
#include "app/encoding_job.h"

namespace zentrova::cli {

// The terminal as the driver's view: log lines on stdout, errors and questions on stderr,
// a progress bar on stderr when it is a terminal (plain percentage lines otherwise).
// Rows are the jobs in collection order. Questions are answered Yes: the command line
// asked for what it does.
class ConsoleView final : public DriverView {
  public:
    // `save_list` (may be empty) keeps the batch list when a fatal failure ends the process.
    ConsoleView(std::vector<EncodingJob>& jobs, std::function<void()> save_list = {});

    int row_count() const override { return static_cast<int>(jobs_.size()); }
    std::string row_status(int row) const override { return status_[row]; }
    std::string row_target(int row) const override { return jobs_[row].target_path; }
    void set_row_status(int row, const std::string& text) override { status_[row] = text; }
    void select_only_row(int) override {}
    void log_line(const std::string& text) override;
    void set_progress(int percent) override;
    void set_running(bool) override {}
    void show_error(const std::string& text) override;
    void show_info(const std::string& text) override;
    bool ask_yes_no(const std::string& text) override;
    void save_job_list() override;
    [[noreturn]] void end_process(int exit_code) override;

  private:
    void clear_progress_line();

    std::vector<EncodingJob>& jobs_;
    std::function<void()> save_list_;
    std::vector<std::string> status_;
    bool progress_is_terminal_ = false;
    bool progress_drawn_ = false;
    int last_percent_ = -1;
};

}  // namespace zentrova::cli
