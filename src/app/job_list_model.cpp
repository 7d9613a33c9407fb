#include "app/job_list_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "common/text_format.h"

namespace zentrova {

bool has_avi_extension(const std::string& path) {
    const std::string name = file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".AVI";
}

bool check_source_path(const std::string& path, JobListPrompts& prompts) {
    if (path.size() <= EncodingJob::kMaxPathLength) return true;
    prompts.show_warning(
        strprintf("The source path is longer than %d characters:\n\n%s\n\nMove "
                  "or rename the file.",
                  static_cast<int>(EncodingJob::kMaxPathLength), path.c_str()));
    return false;
}

bool check_target_file(const std::string& path, JobListPrompts& prompts) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Opened without truncation: the check must not damage the file.
        const bool has_write_bits = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
        const int fd = has_write_bits ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
        if (fd >= 0) {
            ::close(fd);
            return prompts.ask_yes_no(
                "A MPEG file with the same filename is existing. Do you want to create it?");
        }
        prompts.show_info("This MPEG file is in use by another program.");
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        prompts.show_warning("Make sure the MPEG filename once again.");
        return false;
    }
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

std::string toggled_status(const std::string& status) {
    if (status == kStatusDone) return kStatusSkip;
    if (status == kStatusSkip) return kStatusWaiting;
    if (status == kStatusWaiting) return kStatusSkip;
    return kStatusWaiting;
}

JobListModel::JobListModel() {
    show_placeholder();
}

void JobListModel::show_placeholder() {
    Row row;
    row.cells[kColumnName] = kPlaceholderRowText;
    rows_.assign(1, row);
}

bool JobListModel::is_placeholder_row(int row) const {
    return row >= 0 && row < row_count() && rows_[row].job_id == 0;
}

std::size_t JobListModel::index_of_id(uint64_t id) const {
    const auto it = std::find(job_ids_.begin(), job_ids_.end(), id);
    return static_cast<std::size_t>(it - job_ids_.begin());
}

EncodingJob* JobListModel::job_for_row(int row) {
    if (row < 0 || row >= row_count() || rows_[row].job_id == 0) return nullptr;
    const std::size_t i = index_of_id(rows_[row].job_id);
    return i < jobs_.size() ? &jobs_[i] : nullptr;
}

const EncodingJob* JobListModel::job_for_row(int row) const {
    return const_cast<JobListModel*>(this)->job_for_row(row);
}

int JobListModel::row_of_target(const std::string& target) const {
    for (int r = 0; r < row_count(); ++r)
        if (rows_[r].job_id != 0 && rows_[r].cells[kColumnTarget] == target) return r;
    return -1;
}

int JobListModel::row_of_job_index(std::size_t index) const {
    if (index >= job_ids_.size()) return -1;
    for (int r = 0; r < row_count(); ++r)
        if (rows_[r].job_id == job_ids_[index]) return r;
    return -1;
}

void JobListModel::set_row_status(int row, const std::string& text) {
    if (row >= 0 && row < row_count() && rows_[row].job_id != 0)
        rows_[row].cells[kColumnStatus] = text;
}

void JobListModel::set_selected(int row, bool selected) {
    if (row >= 0 && row < row_count()) rows_[row].selected = selected;
}

void JobListModel::select_only(int row) {
    for (int r = 0; r < row_count(); ++r) rows_[r].selected = r == row;
}

void JobListModel::clear_selection() {
    select_only(-1);
}

std::vector<int> JobListModel::selected_rows() const {
    std::vector<int> out;
    for (int r = 0; r < row_count(); ++r)
        if (rows_[r].selected) out.push_back(r);
    return out;
}

int JobListModel::single_selected_row() const {
    const std::vector<int> rows = selected_rows();
    if (rows.size() != 1 || rows_[rows[0]].job_id == 0) return -1;
    return rows[0];
}

void JobListModel::append(EncodingJob job, RowTexts cells) {
    if (jobs_.empty()) rows_.clear();  // the placeholder goes
    const uint64_t id = next_id_++;
    jobs_.push_back(std::move(job));
    job_ids_.push_back(id);
    Row row;
    row.cells = std::move(cells);
    row.job_id = id;
    rows_.push_back(std::move(row));
}

void JobListModel::remove_row(int row) {
    if (row < 0 || row >= row_count() || rows_[row].job_id == 0) return;
    const std::size_t i = index_of_id(rows_[row].job_id);
    if (i < jobs_.size()) {
        jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(i));
        job_ids_.erase(job_ids_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    rows_.erase(rows_.begin() + row);
    if (jobs_.empty()) show_placeholder();
}

bool JobListModel::finish_add(const OptionState& state, const ProbedSource& probe,
                              JobListPrompts& prompts) {
    if (!check_source_path(state.source_path, prompts)) return false;
    const int duplicate = row_of_target(state.target_path);
    if (duplicate >= 0 && !prompts.ask_yes_no("The same job is on the list! Replace it?"))
        return false;
    // The old job goes only once the new one is sure to be added, so answering No to the
    // file question below does not lose it.
    if (!check_target_file(state.target_path, prompts)) return false;
    if (duplicate >= 0) {
        for (int r = row_of_target(state.target_path); r >= 0; r = row_of_target(state.target_path))
            remove_row(r);
    }
    EncodingJob job = make_job(state, probe);
    RowTexts cells = row_texts(job, probe);
    append(std::move(job), std::move(cells));
    select_only(row_count() - 1);
    return true;
}

bool JobListModel::begin_edit(int row, const ProbeFunction& probe, OptionState& state) {
    const EncodingJob* job = job_for_row(row);
    if (job == nullptr) return false;
    ProbedSource probed;
    if (!probe || !probe(job->source_path, probed)) return false;
    state = options_for_edit(*job, probed);
    return true;
}

bool JobListModel::finish_edit(int row, const OptionState& state, JobListPrompts& prompts) {
    EncodingJob* job = job_for_row(row);
    if (job == nullptr) return false;
    if (state.target_path != job->target_path && !check_target_file(state.target_path, prompts))
        return false;
    store_options(state, *job);
    rows_[row].cells[kColumnTarget] = job->target_path;
    return true;
}

void JobListModel::delete_selected() {
    const std::vector<int> selected = selected_rows();
    if (selected.empty() || shows_placeholder()) return;
    const int last_removed = selected.back();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) remove_row(*it);
    clear_selection();
    if (shows_placeholder()) return;
    // The row that moved into the last removed position, or the new last row.
    select_only(std::min(last_removed - static_cast<int>(selected.size()) + 1, row_count() - 1));
}

bool JobListModel::toggle_status(int row) {
    EncodingJob* job = job_for_row(row);
    if (job == nullptr) return false;
    const std::string next = toggled_status(rows_[row].cells[kColumnStatus]);
    rows_[row].cells[kColumnStatus] = next;
    job->status = next;
    return true;
}

void JobListModel::sort_by_column(int column) {
    if (column < 0 || column >= kColumnCount) return;
    sort_ascending_ = column == sort_column_ ? !sort_ascending_ : true;
    sort_column_ = column;
    if (shows_placeholder()) return;
    // std::string compares like memcmp: byte-wise, bytes taken as unsigned.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        return sort_ascending_ ? a.cells[column] < b.cells[column]
                               : b.cells[column] < a.cells[column];
    });
}

}  // namespace zentrova
