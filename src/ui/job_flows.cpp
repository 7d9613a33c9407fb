// The main window's job flows on the job-list model: Add, Edit, Delete, status toggle,
// selection display and sorting. The model decides; the window asks, shows and forwards.

#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "app/option_state.h"
#include "app/row_texts.h"
#include "ui/job_list_widget.h"
#include "ui/main_window.h"
#include "ui/option_dialog.h"
#include "ui/user_prompts.h"

namespace zentrova::ui {
namespace {

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

bool MainWindow::probe(const std::string& path, ProbedSource& out) {
    // Returns false when no probe function is installed; otherwise it forwards with the log
    // reporter.
    return probe_ && probe_(path, out, *log_reporter_);
}

ProbeFunction MainWindow::probe_function() {
    // Wraps probe for the model's begin_edit, capturing this window.
    return [this](const std::string& path, ProbedSource& out) { return probe(path, out); };
}

void MainWindow::show_rows() {
    // While this flag is set, take_selection and selection_changed ignore the widget's selection
    // changes, which the rebuild itself causes.
    showing_rows_ = true;
    {
        QSignalBlocker block(job_list_);
        // Rows are few; rebuilding keeps the widget an exact picture of the model.
        while (job_list_->topLevelItemCount() > model_.row_count())
            delete job_list_->takeTopLevelItem(job_list_->topLevelItemCount() - 1);
        while (job_list_->topLevelItemCount() < model_.row_count()) new QTreeWidgetItem(job_list_);
        // The first selected row becomes current with NoUpdate, so making it current does not
        // change the selection.
        QTreeWidgetItem* current = nullptr;
        for (int r = 0; r < model_.row_count(); ++r) {
            QTreeWidgetItem* item = job_list_->topLevelItem(r);
            for (int c = 0; c < kColumnCount; ++c) item->setText(c, qtext(model_.cell(r, c)));
            item->setSelected(model_.is_selected(r));
            if (model_.is_selected(r) && current == nullptr) current = item;
        }
        if (current) {
            job_list_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
            job_list_->scrollToItem(current);
        }
    }
    job_list_->viewport()->update();
    showing_rows_ = false;
    // Runs once explicitly, after the flag is cleared, so the labels follow the final selection.
    selection_changed();
}

// Copies the widget's selection into the model. Delete, toggle and sort call it first so the model
// acts on the rows the user sees.
void MainWindow::take_selection() {
    if (showing_rows_) return;
    for (int r = 0; r < model_.row_count(); ++r) {
        const QTreeWidgetItem* item = job_list_->topLevelItem(r);
        model_.set_selected(r, item && item->isSelected());
    }
    selection_changed();
}

bool MainWindow::placeholder_shown() const {
    return model_.shows_placeholder();
}

void MainWindow::add_job() {
    if (running()) return;
    const QString path = prompts_.choose_source_file(this);
    // A cancelled choice or a name without the AVI extension returns without a message.
    if (path.isEmpty() || !has_avi_extension(path.toStdString())) return;
    const std::string source = path.toStdString();
    if (!check_source_path(source, *this)) return;
    ProbedSource probed;
    if (!probe(source, probed)) return;
    int audio_track = 0;
    // Asks only when there are several tracks; a negative answer cancels the add. The log counts
    // from 1: index 1 of 3 reads "Audio track 2 of 3".
    if (probed.audio_track_count > 1) {
        audio_track = prompts_.choose_audio_track(this, probed.audio_track_count);
        if (audio_track < 0) return;
        log_line("Audio track " + std::to_string(audio_track + 1) + " of " +
                 std::to_string(probed.audio_track_count) + " is encoded.");
    }

    OptionState state = options_for_add(source, probed);
    state.audio_track = audio_track;
    // The preferences override the scale mode and two-pass flag on every add and edit.
    state.scale_mode = preferences().scale;
    state.kbps_is_average = preferences().two_pass;
    OptionDialog dialog(
        std::move(state), prompts_, [this](const std::string& line) { log_line(line); }, this);
    if (!prompts_.run_dialog(dialog)) return;
    if (!model_.finish_add(dialog.state(), probed, *this)) return;
    log_output_description(dialog.state());
    show_rows();
    job_list_->setFocus();
}

void MainWindow::edit_job() {
    if (running()) return;
    const int row = model_.single_selected_row();
    if (row < 0) return;
    OptionState state;
    if (!model_.begin_edit(row, probe_function(), state)) return;
    state.scale_mode = preferences().scale;
    state.kbps_is_average = preferences().two_pass;
    OptionDialog dialog(
        std::move(state), prompts_, [this](const std::string& line) { log_line(line); }, this);
    // Takes the id before the dialog opens, so the job can be found again afterwards.
    const JobId id = model_.id_for_row(row);
    if (!prompts_.run_dialog(dialog)) return;
    // The list may have changed while the dialog was open (another program): the job is
    // found again by its id.
    const int row_now = model_.row_of_id(id);
    if (row_now < 0) {
        show_warning("The job was removed from the batch list meanwhile.");
        return;
    }
    if (!model_.finish_edit(row_now, dialog.state(), *this)) return;
    log_output_description(dialog.state());
    show_rows();
}

void MainWindow::delete_jobs() {
    if (running()) return;
    take_selection();
    model_.delete_selected();
    show_rows();
    // A save error is shown after the rows are redrawn.
    if (!model_.last_save_error().empty()) show_warning(model_.last_save_error());
    // With only the placeholder left, the name labels and stored paths are cleared, so play_source
    // and play_target do nothing.
    if (model_.shows_placeholder()) {
        source_name_->clear();
        target_name_->clear();
        selected_source_path_.clear();
        selected_target_path_.clear();
        return;
    }
    job_list_->setFocus();
}

void MainWindow::toggle_status() {
    if (running()) return;
    take_selection();
    const int row = model_.single_selected_row();
    // Rows are redrawn only when the model accepts the toggle.
    if (row < 0 || !model_.toggle_status(row)) return;
    show_rows();
    if (!model_.last_save_error().empty()) show_warning(model_.last_save_error());
}

void MainWindow::selection_changed() {
    if (showing_rows_) return;
    const int row = model_.single_selected_row();
    const EncodingJob* job = row >= 0 ? model_.job_for_row(row) : nullptr;
    // Without a single selected job, the labels and paths keep their previous values.
    if (job == nullptr) return;
    selected_source_path_ = job->source_path;
    selected_target_path_ = job->target_path;
    source_name_->setText(qtext(file_name(job->source_path)));
    target_name_->setText(qtext(file_name(job->target_path)));
}

void MainWindow::sort_by_column(int column) {
    if (running()) return;
    take_selection();
    model_.sort_by_column(column);
    // The header marker follows the model's own sort column and direction.
    job_list_->sort_header()->set_sort_column(model_.sort_marker_column(), model_.sort_ascending());
    show_rows();
}

void MainWindow::play_source() {
    // An empty path opens nothing; otherwise the file is opened through its local-file URL.
    if (!selected_source_path_.empty())
        prompts_.open_url(QUrl::fromLocalFile(qtext(selected_source_path_)));
}

void MainWindow::play_target() {
    if (!selected_target_path_.empty())
        prompts_.open_url(QUrl::fromLocalFile(qtext(selected_target_path_)));
}

}  // namespace zentrova::ui
