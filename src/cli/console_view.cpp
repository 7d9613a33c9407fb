#include "cli/console_view.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zentrova::cli {

void ConsoleView::refresh_jobs() {
    std::vector<std::string> notes;
    std::string error;
    if (!model_.reload(notes, error)) notes.push_back(error);
    clear_progress_line();
    for (const auto& note : notes) std::fprintf(stderr, "zentrova-cli: note: %s\n", note.c_str());
}

void ConsoleView::clear_progress_line() {
    if (!progress_drawn_) return;
    std::fputs("\r\033[K", stderr);
    progress_drawn_ = false;
}

void ConsoleView::log_line(const std::string& text) {
    clear_progress_line();
    if (output_closed_) return;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0 && errno == EPIPE) {
        // Nobody reads the log any more (`batch run | head -1`): stop as Ctrl-C would.
        output_closed_ = true;
        std::fputs("zentrova-cli: standard output is closed; stopping\n", stderr);
        if (abort_requested_ != nullptr) *abort_requested_ = 1;
    }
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

bool ConsoleView::ask_yes_no(const std::string&) {
    return true;
}

}  // namespace zentrova::cli
