#include "cli/console_view.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zentrova::cli {

ConsoleView::ConsoleView(std::vector<EncodingJob>& jobs, std::function<void()> save_list)
    : jobs_(jobs),
      save_list_(std::move(save_list)),
      progress_is_terminal_(::isatty(STDERR_FILENO) != 0) {
    for (const auto& job : jobs_) status_.push_back(job.status);
}

void ConsoleView::clear_progress_line() {
    if (!progress_drawn_) return;
    std::fputs("\r\033[K", stderr);
    progress_drawn_ = false;
}

void ConsoleView::log_line(const std::string& text) {
    clear_progress_line();
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ConsoleView::set_progress(int percent) {
    if (percent == last_percent_) return;
    last_percent_ = percent;
    if (!progress_is_terminal_) {
        // A log file gets a line per tenth, not a hundred lines per stage.
        if (percent > 0 && percent % 10 == 0) std::fprintf(stderr, "%d%%\n", percent);
        return;
    }
    std::fflush(stdout);
    if (percent <= 0) {
        clear_progress_line();
        return;
    }
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r  [%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
    progress_drawn_ = true;
}

void ConsoleView::show_error(const std::string& text) {
    clear_progress_line();
    std::fflush(stdout);
    std::fprintf(stderr, "zentrova-cli: error: %s\n", text.c_str());
}

void ConsoleView::show_info(const std::string& text) {
    clear_progress_line();
    std::fflush(stdout);
    std::fprintf(stderr, "zentrova-cli: %s\n", text.c_str());
}

void ConsoleView::save_job_list() {
    if (save_list_) save_list_();
}

bool ConsoleView::ask_yes_no(const std::string&) {
    return true;
}

void ConsoleView::end_process(int exit_code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still be inside their engines: leave without running destructors.
    std::_Exit(exit_code & 0xFF);
}

}  // namespace zentrova::cli
