// Tools menu: verifying finished jobs' outputs and building disc images from them. Both
// run on the window's thread (the cursor shows the wait); their lines go to the log pane.

#include <QApplication>
#include <QCursor>

#include "app/system_setup.h"
#include "disc/dvd_image.h"
#include "disc/vcd_image.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"
#include "verify/stream_verifier.h"

namespace zentrova::ui {

namespace {

// The wait cursor for as long as the work runs.
class WaitCursor {
  public:
    // The constructor pushes the override cursor and the destructor pops it, so every exit from
    // the scope restores the cursor. Copying is deleted so that one push is never popped twice.
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Walks the selected rows in model order and skips rows whose job is not found or not Done. When
// ids is given, it appends the matching id for each target, so ids[i] pairs with targets[i]. It
// never clears ids.
std::vector<std::string> MainWindow::selected_done_targets(std::vector<JobId>* ids) const {
    std::vector<std::string> targets;
    for (const int row : model_.selected_rows()) {
        const JobId id = model_.id_for_row(row);
        const QueuedJob* queued = model_.queue().find(id);
        if (queued == nullptr || queued->state != JobState::Done) continue;
        targets.push_back(queued->job.target_path);
        if (ids != nullptr) ids->push_back(id);
    }
    return targets;
}

void MainWindow::verify_jobs() {
    std::vector<JobId> ids;
    const std::vector<std::string> targets = selected_done_targets(&ids);
    if (targets.empty()) {
        show_info("Select one or more Done jobs to verify their MPEG files.");
        return;
    }
    std::string summary;
    {
        WaitCursor wait;
        for (size_t i = 0; i < targets.size(); ++i) {
            // Looks the job up again by its id to pick the verify target from the job's system
            // type.
            const QueuedJob* queued = model_.queue().find(ids[i]);
            const VerifyReport report =
                verify_file(targets[i], verify_target_for(system_type_for(queued->job)));
            log_line(" ");
            const std::string table = verify_report_table(report);
            // Logs the report table one line at a time. A trailing '\n' adds no empty last line:
            // for "a\nb\n", start reaches the size after "b" and the loop stops.
            for (size_t start = 0; start < table.size();) {
                size_t end = table.find('\n', start);
                if (end == std::string::npos) end = table.size();
                log_line(table.substr(start, end - start));
                start = end + 1;
            }
            // Each entry ends in "\n\n". The targets list is not empty here, so the final substr
            // can strip the last two characters.
            summary += targets[i] + "\n" + verify_report_line(report) + "\n\n";
        }
    }
    show_info(summary.substr(0, summary.size() - 2));
}

void MainWindow::make_disc_image(bool dvd) {
    if (running()) {
        show_info("Disc images are made when the batch is not encoding.");
        return;
    }
    const std::vector<std::string> files = selected_done_targets();
    if (files.empty()) {
        show_info("Select the Done jobs whose MPEG files go on the disc.");
        return;
    }
    const QString chosen = prompts_.choose_image_file(this, dvd);
    if (chosen.isEmpty()) return;
    const std::string output = chosen.toStdString();
    // Indents each build line by four spaces and runs pending events other than user input, so the
    // log pane repaints during a long build while clicks are held back.
    const DiscLog log = [this](const std::string& line) {
        log_line("    " + line);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    log_line(" ");
    log_line(dvd ? "DVD image :" : "Video CD image :");
    // The wait cursor lives only for one build call, so it is gone before the yes/no question.
    // Both branches return a DiscImageResult.
    const auto build = [&](bool accept_failed_files) {
        WaitCursor wait;
        if (dvd) {
            DvdImageRequest request;
            request.output = output;
            request.files = files;
            request.accept_failed_files = accept_failed_files;
            return build_dvd_image(request, log);
        }
        VcdImageRequest request;
        request.cue = output;
        request.files = files;
        request.accept_failed_files = accept_failed_files;
        return build_vcd_image(request, log);
    };
    DiscImageResult result = build(false);
    // The retry is offered only when the error text contains "Verify: FAIL". Any other failure
    // goes straight to the error dialog. Answering no returns without one.
    if (!result.ok && result.error.find("Verify: FAIL") != std::string::npos) {
        // A file that fails a check may still play; the person decides.
        log_line("    " + result.error);
        if (!ask_yes_no(result.error + "\n\nPut the file on the disc all the same?")) return;
        result = build(true);
    }
    if (!result.ok) {
        log_line("    Disc image failed : " + result.error);
        show_error(result.error);
        return;
    }
    // With 1 file the message ends "(1 file)."; with 3 it ends "(3 files).".
    show_info("The disc image " + output + " is ready (" + std::to_string(files.size()) +
              (files.size() == 1 ? " file)." : " files)."));
}

}  // namespace zentrova::ui
