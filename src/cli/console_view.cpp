/*
 * Shows a batch run on the terminal: log lines go to standard output, while progress, notes,
 * errors and JSON events go to standard error. log_line watches the driver's stage lines to name
 * the current stage and to take the frame count. job_changed builds a finished job's summary,
 * which is held until the "Encoding finished" line is logged. set_progress draws an in-place bar
 * on a terminal, one line per tenth elsewhere, or JSON objects in Json style.
 */
#include "cli/console_view.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/text_format.h"

namespace zentrova::cli {
namespace {

// Frames per second of the frame-rate list's entries (index = frame_rate_code - 1).
constexpr double kFrameRates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50,
                                  60000.0 / 1001, 60};

// Strips spaces only, not tabs; an all-space line becomes empty.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Rounds to the nearest second, and zero or negative gives 0:00; 125.6 s becomes 126, shown as
// 2:06.
std::string minutes_seconds(double seconds) {
    const int s = seconds > 0 ? static_cast<int>(seconds + 0.5) : 0;
    return strprintf("%d:%02d", s / 60, s % 60);
}

}  // namespace

// 1500 frames at 25 fps give 60 s, so 15,000,000 bytes show as 15.00 MB and 2000 kbit/s. A zero
// frame rate or zero elapsed time drops the figures that would divide by it.
std::string summary_line(const JobSummary& s) {
    const double duration = s.frames_per_second > 0 ? s.frames / s.frames_per_second : 0;
    std::string line = strprintf("Done: %s  %.2f MB  %.2f s", s.target_path.c_str(),
                                 static_cast<double>(s.bytes) / 1e6, duration);
    if (duration > 0)
        line += strprintf("  %.0f kbit/s", static_cast<double>(s.bytes) * 8 / duration / 1000);
    if (s.elapsed_seconds > 0)
        line += strprintf("  %.1f fps  %.2fx real time", s.frames / s.elapsed_seconds,
                          duration / s.elapsed_seconds);
    return line;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20)
            out += strprintf("\\u%04x", static_cast<unsigned>(c));
        else
            out += c;
    }
    return out + "\"";
}

std::string summary_json(const JobSummary& s) {
    const double duration = s.frames_per_second > 0 ? s.frames / s.frames_per_second : 0;
    const double kbps = duration > 0 ? static_cast<double>(s.bytes) * 8 / duration / 1000 : 0;
    const double fps = s.elapsed_seconds > 0 ? s.frames / s.elapsed_seconds : 0;
    const double speed = s.elapsed_seconds > 0 ? duration / s.elapsed_seconds : 0;
    return strprintf(
        "{\"event\":\"done\",\"file\":%s,\"bytes\":%ju,\"frames\":%d,"
        "\"duration_s\":%.3f,\"kbit_per_s\":%.1f,\"fps\":%.1f,\"speed\":%.2f}",
        json_string(s.target_path).c_str(), s.bytes, s.frames, duration, kbps, fps, speed);
}

// Erasing the bar and flushing stdout first keeps each JSON object on its own line after any
// pending log output.
void ConsoleView::write_json(const std::string& object) {
    clear_progress_line();
    std::fflush(stdout);
    std::fputs(object.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ConsoleView::refresh_jobs() {
    std::vector<std::string> notes;
    std::string error;
    // A failed reload is shown as one more note instead of stopping the run.
    if (!model_.reload(notes, error)) notes.push_back(error);
    clear_progress_line();
    for (const auto& note : notes) std::fprintf(stderr, "zentrova-cli: note: %s\n", note.c_str());
}

void ConsoleView::select_job(JobId id) {
    JobListDriverView::select_job(id);
    job_start_ = Clock::now();
    job_frames_ = 0;
    // Entering "Encoding" resets the percent trackers but emits no JSON stage event.
    start_stage("Encoding");
}

void ConsoleView::job_changed(JobId id, bool saved) {
    JobListDriverView::job_changed(id, saved);
    // Only a saved Done job gets a summary, and it waits in pending_summary_ until the "Encoding
    // finished" log line prints it.
    if (!saved) return;
    const QueuedJob* entry = model_.queue().find(id);
    if (entry == nullptr || entry->state != JobState::Done) return;
    JobSummary summary;
    summary.target_path = entry->job.target_path;
    std::error_code ec;
    summary.bytes = std::filesystem::file_size(summary.target_path, ec);
    // An unreadable target counts as 0 bytes rather than failing.
    if (ec) summary.bytes = 0;
    summary.frames = job_frames_;
    const int rate = entry->job.frame_rate_index;
    // An index outside the eight rates leaves frames_per_second unset here.
    if (rate >= 0 && rate < static_cast<int>(std::size(kFrameRates)))
        summary.frames_per_second = kFrameRates[rate];
    summary.elapsed_seconds = std::chrono::duration<double>(Clock::now() - job_start_).count();
    pending_summary_ = summary_line(summary);
    if (style_ == ProgressStyle::Json) pending_json_ = summary_json(summary);
}

void ConsoleView::start_stage(const char* name) {
    stage_ = name;
    stage_start_ = Clock::now();
    // A last_tenth_ of 0 means a log file first prints at 10%.
    last_percent_ = -1;
    last_tenth_ = 0;
    if (style_ == ProgressStyle::Json && std::string_view(name) != "Encoding")
        write_json(strprintf("{\"event\":\"stage\",\"stage\":%s}", json_string(name).c_str()));
}

void ConsoleView::clear_progress_line() {
    if (!progress_drawn_) return;
    // A carriage return plus the ANSI erase-to-end-of-line sequence wipes the bar in place.
    std::fputs("\r\033[K", stderr);
    progress_drawn_ = false;
}

void ConsoleView::log_line(const std::string& text) {
    // The driver's stage lines tell which stage the progress belongs to.
    const std::string_view line = trimmed(text);
    if (line == "Video...") start_stage("Video");
    if (line == "Audio...") start_stage("Audio");
    if (line == "Multiplexing...") start_stage("Multiplex");
    // The multiplexer's passes each count from 0 to 100%.
    if (line == "Scanning video...") start_stage("Multiplex: scanning video");
    if (line == "Scanning audio...") start_stage("Multiplex: scanning audio");
    if (line == "Output stream...") start_stage("Multiplex: writing");
    // 14 is the length of "Total frame : "; atoi reads the number after it.
    if (line.starts_with("Total frame : "))
        job_frames_ = std::atoi(std::string(line.substr(14)).c_str());

    clear_progress_line();
    if (output_closed_) return;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // EPIPE surfaces here only when SIGPIPE does not end the process.
    if (std::fflush(stdout) != 0 && errno == EPIPE) {
        // Nobody reads the log any more (`batch run | head -1`): stop as Ctrl-C would.
        output_closed_ = true;
        std::fputs("zentrova-cli: standard output is closed; stopping\n", stderr);
        if (abort_requested_ != nullptr) *abort_requested_ = 1;
        return;
    }
    // The summary is moved out and cleared before the nested log_line, so that call cannot print
    // it again.
    if (line.starts_with("Encoding finished") && !pending_summary_.empty()) {
        const std::string summary = std::move(pending_summary_);
        pending_summary_.clear();
        log_line(summary);
        if (!pending_json_.empty()) write_json(pending_json_);
        pending_json_.clear();
    }
}

void ConsoleView::set_progress(int percent) {
    // A repeated percent draws nothing, and Quiet draws no progress at all.
    if (percent == last_percent_ || style_ == ProgressStyle::Quiet) return;
    last_percent_ = percent;
    if (style_ == ProgressStyle::Json) {
        // 0% is not sent as JSON.
        if (percent > 0)
            write_json(strprintf("{\"event\":\"progress\",\"stage\":%s,\"percent\":%d}",
                                 json_string(stage_).c_str(), percent));
        return;
    }
    if (!progress_is_terminal_) {
        // A log file gets a labelled line per tenth, not a hundred lines per stage.
        const int tenth = percent / 10;
        // Percents 7, 12, 19 and 23 print "10%" at 12 and "20%" at 23; 7 and 19 add no new tenth.
        if (percent > 0 && tenth > last_tenth_) {
            last_tenth_ = tenth;
            std::fprintf(stderr, "%s %d%%\n", stage_, tenth * 10);
            std::fflush(stderr);
        }
        return;
    }
    std::fflush(stdout);
    if (percent <= 0) {
        clear_progress_line();
        return;
    }
    draw_progress_line(percent);
}

void ConsoleView::draw_progress_line(int percent) {
    constexpr int kWidth = 30;
    // At 50% the 30-cell bar has 15 '#' and 15 '.'.
    const int filled = percent * kWidth / 100;
    const double stage_seconds = std::chrono::duration<double>(Clock::now() - stage_start_).count();
    const double job_seconds = std::chrono::duration<double>(Clock::now() - job_start_).count();
    std::string line =
        strprintf("\r\033[K  %-26s %3d%% [%s%s]  elapsed %s", stage_, percent,
                  std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                  minutes_seconds(job_seconds).c_str());
    // The estimate is linear: 20 s into a stage at 40% leaves 20 × 60 / 40 = 30 s, shown as 0:30;
    // percent is above 0 here because set_progress returns earlier otherwise.
    if (percent < 100 && stage_seconds > 1)
        line += "  stage left " + minutes_seconds(stage_seconds * (100 - percent) / percent);
    std::fputs(line.c_str(), stderr);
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

// Answers Yes to every question without reading any input.
bool ConsoleView::ask_yes_no(const std::string&) {
    return true;
}

}  // namespace zentrova::cli
