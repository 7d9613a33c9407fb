// The main window's job flows: Add, Edit, Delete, status toggle, selection display,
// sorting, and loading the stored batch list.

#include <QFileInfo>
#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>

#include "app/option_state.h"
#include "app/row_texts.h"
#include "ui/job_list_widget.h"
#include "ui/main_window.h"
#include "ui/option_dialog.h"
#include "ui/target_file_check.h"
#include "ui/user_prompts.h"

namespace zentrova::ui {
namespace {

constexpr int kJobIdRole = Qt::UserRole + 1;

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

bool MainWindow::probe(const std::string& path, ProbedSource& out) {
    return probe_ && probe_(path, out, *log_reporter_);
}

void MainWindow::load_jobs() {
    if (!batch_list_.load) return;
    for (EncodingJob& job : batch_list_.load()) {
        ProbedSource probed;
        // A source that no longer probes is dropped with its job.
        if (!probe(job.source_path, probed)) continue;
        const int id = next_job_id_++;
        jobs_.push_back(std::move(job));
        job_ids_.push_back(id);
        remove_placeholder();
        append_row(jobs_.back(), probed, id);
    }
}

QTreeWidgetItem* MainWindow::append_row(const EncodingJob& job, const ProbedSource& probed,
                                        int job_id) {
    const RowTexts texts = row_texts(job, probed);
    auto* item = new QTreeWidgetItem(job_list_);
    for (int c = 0; c < kColumnCount; ++c) item->setText(c, qtext(texts[c]));
    item->setData(0, kJobIdRole, job_id);
    return item;
}

bool MainWindow::placeholder_shown() const {
    const QTreeWidgetItem* first = job_list_->topLevelItem(0);
    return job_list_->topLevelItemCount() == 1 && first->data(0, kJobIdRole).toInt() == 0;
}

void MainWindow::show_placeholder() {
    auto* item = new QTreeWidgetItem(job_list_);
    item->setText(kColumnName, kPlaceholderRowText);
    item->setData(0, kJobIdRole, 0);
}

void MainWindow::remove_placeholder() {
    if (placeholder_shown()) delete job_list_->takeTopLevelItem(0);
}

int MainWindow::job_index_of_row(const QTreeWidgetItem* item) const {
    if (item == nullptr) return -1;
    const int id = item->data(0, kJobIdRole).toInt();
    const auto it = std::find(job_ids_.begin(), job_ids_.end(), id);
    return id == 0 || it == job_ids_.end() ? -1 : static_cast<int>(it - job_ids_.begin());
}

std::vector<QTreeWidgetItem*> MainWindow::selected_rows() const {
    std::vector<QTreeWidgetItem*> rows;
    for (int r = 0; r < job_list_->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = job_list_->topLevelItem(r);
        if (item->isSelected()) rows.push_back(item);
    }
    return rows;
}

QTreeWidgetItem* MainWindow::single_selected_job_row() const {
    const std::vector<QTreeWidgetItem*> rows = selected_rows();
    if (rows.size() != 1 || job_index_of_row(rows.front()) < 0) return nullptr;
    return rows.front();
}

void MainWindow::remove_job(int job_index) {
    jobs_.erase(jobs_.begin() + job_index);
    job_ids_.erase(job_ids_.begin() + job_index);
}

// The checks of a new target file; false when the person refused or the file is unusable.
bool MainWindow::target_acceptable(const std::string& target) {
    switch (check_target_file(target)) {
        case TargetFile::ExistsWritable:
            return prompts_.ask_yes_no(
                this, "A MPEG file with the same filename is existing. Do you want to create it?");
        case TargetFile::InUse:
            prompts_.message(this, MessageKind::Information,
                             "This MPEG file is in use by another program.");
            return false;
        case TargetFile::CannotCreate:
            prompts_.message(this, MessageKind::Warning, "Make sure the MPEG filename once again.");
            return false;
        case TargetFile::Missing:
            return true;
    }
    return false;
}

void MainWindow::add_job() {
    if (running()) return;
    const QString path = prompts_.choose_source_file(this);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().toUpper() != "AVI") return;
    const std::string source = path.toStdString();
    if (source.size() > EncodingJob::kMaxPathLength) {
        prompts_.message(this, MessageKind::Warning,
                         QString("The source path is longer than %1 characters:\n\n%2")
                             .arg(EncodingJob::kMaxPathLength)
                             .arg(path));
        return;
    }
    ProbedSource probed;
    if (!probe(source, probed)) return;

    OptionDialog dialog(
        options_for_add(source, probed), prompts_,
        [this](const std::string& line) { log_line(line); }, this);
    if (!prompts_.run_dialog(dialog)) return;
    const OptionState& options = dialog.state();

    // A job with the same target is replaced only once the new target is known to be usable,
    // so a refusal below never loses the old job.
    const auto same_target = std::find_if(jobs_.begin(), jobs_.end(), [&](const EncodingJob& j) {
        return j.target_path == options.target_path;
    });
    const bool replace = same_target != jobs_.end();
    if (replace && !prompts_.ask_yes_no(this, "The same job is on the list! Replace it?")) return;
    if (!target_acceptable(options.target_path)) return;
    if (replace) {
        for (int r = job_list_->topLevelItemCount() - 1; r >= 0; --r) {
            QTreeWidgetItem* item = job_list_->topLevelItem(r);
            const int job = job_index_of_row(item);
            if (job < 0 || jobs_[job].target_path != options.target_path) continue;
            remove_job(job);
            delete job_list_->takeTopLevelItem(r);
        }
    }

    const int id = next_job_id_++;
    jobs_.push_back(make_job(options, probed));
    job_ids_.push_back(id);
    remove_placeholder();
    QTreeWidgetItem* row = append_row(jobs_.back(), probed, id);
    job_list_->clearSelection();
    job_list_->setCurrentItem(row);
    row->setSelected(true);
    job_list_->scrollToItem(row);
    job_list_->setFocus();
}

void MainWindow::edit_job() {
    if (running()) return;
    QTreeWidgetItem* row = single_selected_job_row();
    if (row == nullptr) return;
    const int index = job_index_of_row(row);
    ProbedSource probed;
    if (!probe(jobs_[index].source_path, probed)) return;

    OptionDialog dialog(
        options_for_edit(jobs_[index], probed), prompts_,
        [this](const std::string& line) { log_line(line); }, this);
    if (!prompts_.run_dialog(dialog)) return;
    const OptionState& options = dialog.state();
    // The dialog may have run for a while; find the job again by its row.
    const int job = job_index_of_row(row);
    if (job < 0) return;
    if (options.target_path != jobs_[job].target_path && !target_acceptable(options.target_path))
        return;
    store_options(options, jobs_[job]);
    row->setText(kColumnTarget, qtext(jobs_[job].target_path));
    selection_changed();
}

void MainWindow::delete_jobs() {
    if (running()) return;
    const std::vector<QTreeWidgetItem*> rows = selected_rows();
    int last_removed = -1;
    int removed = 0;
    for (QTreeWidgetItem* row : rows) {
        const int job = job_index_of_row(row);
        if (job < 0) continue;  // the placeholder stays
        const int at = job_list_->indexOfTopLevelItem(row);
        remove_job(job);
        delete job_list_->takeTopLevelItem(at);
        last_removed = at;
        ++removed;
    }
    if (removed == 0) return;
    const int remaining = job_list_->topLevelItemCount();
    if (remaining == 0) {
        show_placeholder();
        source_name_->clear();
        target_name_->clear();
        selected_source_path_.clear();
        selected_target_path_.clear();
        return;
    }
    select_only_row(std::min(last_removed, remaining - 1));
    job_list_->setFocus();
}

void MainWindow::toggle_status() {
    if (running()) return;
    QTreeWidgetItem* row = single_selected_job_row();
    if (row == nullptr) return;
    const QString status = row->text(kColumnStatus);
    QString next;
    if (status == kStatusDone)
        next = kStatusSkip;
    else if (status == kStatusSkip)
        next = kStatusWaiting;
    else if (status == kStatusWaiting)
        next = kStatusSkip;
    else
        next = kStatusWaiting;
    row->setText(kColumnStatus, next);
    jobs_[job_index_of_row(row)].status = next.toStdString();
}

void MainWindow::selection_changed() {
    QTreeWidgetItem* row = single_selected_job_row();
    if (row == nullptr) return;
    const EncodingJob& job = jobs_[job_index_of_row(row)];
    selected_source_path_ = job.source_path;
    selected_target_path_ = job.target_path;
    source_name_->setText(qtext(file_name(job.source_path)));
    target_name_->setText(qtext(file_name(job.target_path)));
}

void MainWindow::sort_by_column(int column) {
    if (running() || placeholder_shown()) return;
    if (column == sorted_column_)
        sort_ascending_ = !sort_ascending_;
    else
        sort_ascending_ = true;
    sorted_column_ = column;

    // Whole rows move (cells, selection, current row); the job collection keeps its order.
    QTreeWidgetItem* current = job_list_->currentItem();
    std::vector<std::pair<QTreeWidgetItem*, bool>> rows;
    while (job_list_->topLevelItemCount() > 0) {
        QTreeWidgetItem* item = job_list_->topLevelItem(0);
        rows.emplace_back(item, item->isSelected());
        job_list_->takeTopLevelItem(0);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const QByteArray left = a.first->text(column).toUtf8();
        const QByteArray right = b.first->text(column).toUtf8();
        return sort_ascending_ ? left < right : right < left;
    });
    for (const auto& [item, selected] : rows) {
        job_list_->addTopLevelItem(item);
        item->setSelected(selected);
    }
    if (current) job_list_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    job_list_->sort_header()->set_sort_column(column, sort_ascending_);
}

void MainWindow::play_source() {
    if (!selected_source_path_.empty())
        prompts_.open_url(QUrl::fromLocalFile(qtext(selected_source_path_)));
}

void MainWindow::play_target() {
    if (!selected_target_path_.empty())
        prompts_.open_url(QUrl::fromLocalFile(qtext(selected_target_path_)));
}

}  // namespace zentrova::ui
