/*
 * Keeps the batch list as shown: a JobQueue holding the jobs and a row vector holding each row's
 * cell texts, selection and job id, with a single placeholder row of id 0 when there are no jobs.
 * Every edit goes through apply, which runs a Change on the stored list, or on the queue's jobs
 * when no store is attached, then rebuilds queue and rows in show_jobs. finish_add and finish_edit
 * check paths and conflicts before the change and again inside it, and keep any refusal found in
 * refusal_ for a warning.
 */
#include "app/job_list_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "app/job_list_rules.h"
#include "common/text_format.h"

namespace zentrova {

bool has_avi_extension(const std::string& path) {
    const std::string name = file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // Uppercased before comparing, so "clip.Avi" matches while "clip.avi.bak" does not.
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".AVI";
}

bool check_source_path(const std::string& path, JobListPrompts& prompts) {
    // kMaxPathLength is 254, one less than the record field so its NUL fits; a 255-character path
    // is refused.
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
        // "In use" is what a busy file is; anything else is said as the system says it.
        const int err = has_write_bits ? errno : EACCES;
        if (err == ETXTBSY || err == EBUSY)
            prompts.show_info(
                strprintf("This MPEG file is in use by another program.\n\n%s", path.c_str()));
        else
            prompts.show_info(strprintf("The MPEG file %s cannot be written: %s.", path.c_str(),
                                        has_write_bits ? std::strerror(err) : "it is read-only"));
        return false;
    }
    // A missing target is created exclusively to prove the name is writable, then removed at once,
    // so the check leaves nothing behind.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        prompts.show_warning(strprintf("Make sure the MPEG filename once again.\n\n%s: %s",
                                       path.c_str(), std::strerror(errno)));
        return false;
    }
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

std::string toggled_status(const std::string& status) {
    return job_state_text(toggled_state(job_state_from_text(status)));
}

RowTexts row_texts_without_probe(const EncodingJob& job) {
    RowTexts cells;
    cells[kColumnName] = file_stem(job.source_path);
    // Used when no probe is attached or the source is missing: the name, the frame rate with two
    // decimals (25 gives "25.00"), the duration and the target; other cells keep their default.
    cells[kColumnFps] = strprintf("%4.2f", static_cast<double>(job.source_frame_rate));
    cells[kColumnDuration] = strprintf("%u sec", job.duration_seconds);
    cells[kColumnTarget] = job.target_path;
    return cells;
}

JobListModel::JobListModel() {
    show_placeholder();
}

void JobListModel::attach_store(const BatchListStore* store, ProbeFunction probe) {
    store_ = store;
    probe_ = std::move(probe);
}

bool JobListModel::reload(std::vector<std::string>& notes, std::string& error) {
    if (store_ == nullptr) return true;
    BatchListRead read;
    if (!store_->load(read, error)) return false;
    notes.insert(notes.end(), read.notes.begin(), read.notes.end());
    show_jobs(std::move(read.jobs), &notes);
    return true;
}

void JobListModel::show_placeholder() {
    Row row;
    row.cells[kColumnName] = kPlaceholderRowText;
    rows_.assign(1, row);
}

void JobListModel::show_jobs(std::vector<EncodingJob> jobs, std::vector<std::string>* notes) {
    // Rows are matched by job id, so rows from before the reload can keep their order, selection
    // and texts.
    std::map<JobId, Row> old_rows;
    for (const Row& row : rows_)
        if (row.job_id != 0) old_rows[row.job_id] = row;
    std::map<JobId, bool> missing;
    std::map<JobId, RowTexts> cells;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const EncodingJob& job = jobs[i];
        const QueuedJob* known = queue_.find(job.id);
        const auto old = old_rows.find(job.id);
        // A job already known with the same source and not marked missing keeps its old texts
        // without a new probe; only the target cell is refreshed, since the target may have been
        // edited elsewhere.
        if (known != nullptr && old != old_rows.end() && !known->source_missing &&
            known->job.source_path == job.source_path) {
            cells[job.id] = old->second.cells;
            cells[job.id][kColumnTarget] = job.target_path;
            missing[job.id] = false;
            continue;
        }
        // Texts prepared by finish_add serve a job with the same paths that the queue does not
        // know yet, sparing a second probe.
        if (fresh_cells_ && fresh_cells_->first.source_path == job.source_path &&
            fresh_cells_->first.target_path == job.target_path && known == nullptr) {
            cells[job.id] = fresh_cells_->second;
            missing[job.id] = false;
            continue;
        }
        ProbedSource probed;
        // Without a probe function every source counts as found, and the texts come from the
        // record alone.
        const bool found = !probe_ || probe_(job.source_path, probed);
        cells[job.id] = found && probe_ ? row_texts(job, probed) : row_texts_without_probe(job);
        missing[job.id] = !found;
        // The note numbers jobs from 1 in file order and is given only when the source newly goes
        // missing, so a reload does not repeat it.
        if (!found && notes != nullptr && (known == nullptr || !known->source_missing))
            notes->push_back(strprintf(
                "The source of job %d is missing: %s. The job stays in the list and runs once "
                "the source is back.",
                static_cast<int>(i + 1), job.source_path.c_str()));
    }
    fresh_cells_.reset();
    queue_.replace(std::move(jobs));
    for (const QueuedJob& e : queue_.entries())
        queue_.set_source_missing(e.job.id, missing[e.job.id]);

    // Existing rows keep their places, sorted or not, with fresh texts; rows whose job is gone are
    // dropped, and so is the placeholder since its id is 0.
    std::vector<Row> next;
    for (const Row& row : rows_) {
        if (row.job_id == 0 || queue_.find(row.job_id) == nullptr) continue;
        Row kept = row;
        kept.cells = cells[row.job_id];
        next.push_back(std::move(kept));
    }
    for (const QueuedJob& e : queue_.entries()) {
        if (old_rows.contains(e.job.id)) continue;
        Row row;
        row.cells = cells[e.job.id];
        row.job_id = e.job.id;
        next.push_back(std::move(row));
    }
    rows_ = std::move(next);
    if (queue_.empty()) {
        show_placeholder();
        return;
    }
    if (sorted_) sort_rows();
}

bool JobListModel::apply(const BatchListStore::Change& change, JobListPrompts* prompts) {
    save_error_.clear();
    if (store_ == nullptr) {
        std::vector<EncodingJob> jobs = queue_.jobs();
        // A change that declines leaves everything as is; the result is false only when it
        // declined with a refusal.
        if (!change(jobs)) return !refusal_pending();
        JobQueue ids;  // gives ids to new jobs the way the file does
        for (EncodingJob& job : jobs) job.id = ids.append(job);
        show_jobs(std::move(jobs), nullptr);
        return true;
    }
    BatchListRead read;
    // A failed update means the file could not be read or written; save_error_ holds the message
    // and the view is left unchanged.
    if (!store_->update(change, read, save_error_)) {
        if (prompts) prompts->show_warning(save_error_);
        return false;
    }
    show_jobs(std::move(read.jobs), nullptr);
    // When the change declined with a refusal the rows still show the list as re-read, but the
    // result is false.
    return !refusal_pending();
}

bool JobListModel::refusal_pending() const {
    return !refusal_.empty();
}

bool JobListModel::is_placeholder_row(int row) const {
    return row >= 0 && row < row_count() && rows_[row].job_id == 0;
}

RowTexts JobListModel::row_cells(int row) const {
    // The status cell is taken from the queue rather than from the stored texts, so state changes
    // show without rebuilding rows.
    RowTexts cells = rows_.at(row).cells;
    if (const QueuedJob* e = queue_.find(rows_[row].job_id))
        cells[kColumnStatus] = JobQueue::status_text(*e);
    return cells;
}

std::string JobListModel::cell(int row, int column) const {
    return row_cells(row).at(column);
}

const EncodingJob* JobListModel::job_for_row(int row) const {
    if (row < 0 || row >= row_count() || rows_[row].job_id == 0) return nullptr;
    const QueuedJob* e = queue_.find(rows_[row].job_id);
    return e ? &e->job : nullptr;
}

JobId JobListModel::id_for_row(int row) const {
    return row >= 0 && row < row_count() ? rows_[row].job_id : 0;
}

int JobListModel::row_of_id(JobId id) const {
    if (id == 0) return -1;
    for (int r = 0; r < row_count(); ++r)
        if (rows_[r].job_id == id) return r;
    return -1;
}

std::vector<JobId> JobListModel::ids_in_view_order() const {
    std::vector<JobId> ids;
    for (const Row& row : rows_)
        if (row.job_id != 0) ids.push_back(row.job_id);
    return ids;
}

int JobListModel::row_of_target(const std::string& target) const {
    for (int r = 0; r < row_count(); ++r)
        if (rows_[r].job_id != 0 && rows_[r].cells[kColumnTarget] == target) return r;
    return -1;
}

int JobListModel::row_of_job_index(std::size_t index) const {
    // index is a position in queue order, which differs from row order once the rows are sorted.
    if (index >= queue_.size()) return -1;
    return row_of_id(queue_.entries()[index].job.id);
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

JobId JobListModel::append(EncodingJob job, RowTexts cells, bool source_missing) {
    // The first append clears the placeholder; this adds to the queue and the rows directly,
    // without going through a store.
    if (queue_.empty()) rows_.clear();  // the placeholder goes
    const JobId id = queue_.append(std::move(job), source_missing);
    Row row;
    row.cells = std::move(cells);
    row.job_id = id;
    rows_.push_back(std::move(row));
    return id;
}

void JobListModel::remove_row(int row) {
    const JobId id = id_for_row(row);
    if (id == 0) return;
    // The result is ignored: a job that another process already removed simply leaves the list as
    // re-read.
    apply(
        [id](std::vector<EncodingJob>& jobs) {
            return std::erase_if(jobs, [id](const EncodingJob& j) { return j.id == id; }) > 0;
        },
        nullptr);
}

bool JobListModel::finish_add(const OptionState& state, const ProbedSource& probe,
                              JobListPrompts& prompts) {
    if (!check_source_path(state.source_path, prompts)) return false;
    const std::string& target = state.target_path;
    if (const std::string conflict =
            target_conflict(queue_.jobs(), 0, state.source_path, target, true);
        !conflict.empty()) {
        prompts.show_warning(conflict);
        return false;
    }
    const bool duplicate = row_of_target(target) >= 0;
    if (duplicate && !prompts.ask_yes_no("The same job is on the list! Replace it?")) return false;
    // The old job goes only once the new one is sure to be added, so answering No to the
    // file question below does not lose it.
    if (!check_target_file(target, prompts)) return false;
    EncodingJob job = make_job(state, probe);
    job.id = 0;
    // The probed texts are kept for show_jobs, which matches them by paths to the job the list
    // hands back with its new id.
    fresh_cells_.emplace(job, row_texts(job, probe));
    refusal_.clear();
    const bool added = apply(
        [&](std::vector<EncodingJob>& jobs) {
            // The list as it is now: another program may have changed it meanwhile.
            refusal_ = target_conflict(jobs, 0, job.source_path, target, duplicate);
            if (!refusal_.empty()) return false;
            // Replacing removes every job with the same target, not only the row that was shown.
            if (duplicate)
                std::erase_if(jobs, [&](const EncodingJob& j) { return j.target_path == target; });
            jobs.push_back(job);
            return true;
        },
        &prompts);
    // Shown after apply returns rather than inside the change, which runs while the list is being
    // updated.
    if (!refusal_.empty()) prompts.show_warning(refusal_);
    refusal_.clear();
    if (!added) return false;
    select_only(row_of_id(queue_.entries().back().job.id));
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
    const EncodingJob* job = job_for_row(row);
    if (job == nullptr) return false;
    // The id is copied now because apply replaces the queue, which would leave job pointing at a
    // dropped entry.
    const JobId id = job->id;
    // Target checks run only when the target changed, so editing other options of a job whose file
    // exists asks nothing.
    const bool new_target = state.target_path != job->target_path;
    if (new_target) {
        if (const std::string conflict =
                target_conflict(queue_.jobs(), id, job->source_path, state.target_path, false);
            !conflict.empty()) {
            prompts.show_warning(conflict);
            return false;
        }
        if (!check_target_file(state.target_path, prompts)) return false;
    }
    refusal_.clear();
    const bool changed = apply(
        [&](std::vector<EncodingJob>& jobs) {
            const auto it = std::find_if(jobs.begin(), jobs.end(),
                                         [id](const EncodingJob& j) { return j.id == id; });
            if (it == jobs.end()) {
                refusal_ = "The job was removed from the batch list meanwhile.";
                return false;
            }
            if (new_target)
                refusal_ = target_conflict(jobs, id, it->source_path, state.target_path, false);
            if (!refusal_.empty()) return false;
            store_options(state, *it);
            return true;
        },
        &prompts);
    if (!refusal_.empty()) prompts.show_warning(refusal_);
    refusal_.clear();
    return changed;
}

void JobListModel::delete_selected() {
    const std::vector<int> selected = selected_rows();
    if (selected.empty() || shows_placeholder()) return;
    // selected_rows is in ascending order, so this is the highest selected row.
    const int last_removed = selected.back();
    std::set<JobId> ids;
    for (int r : selected)
        if (JobId id = id_for_row(r)) ids.insert(id);
    const int rows_before = row_count();
    apply(
        [&ids](std::vector<EncodingJob>& jobs) {
            return std::erase_if(jobs, [&](const EncodingJob& j) { return ids.contains(j.id); }) >
                   0;
        },
        nullptr);
    clear_selection();
    if (shows_placeholder()) return;
    // The row that moved into the last removed position, or the new last row.
    const int removed = rows_before - row_count();
    // Selects the row that follows the last removed one: with rows 0..5 and rows 2 and 3 removed,
    // 3 - 2 + 1 = 2, the row that was 4; past the end it becomes the last row.
    select_only(std::min(last_removed - removed + 1, row_count() - 1));
}

bool JobListModel::toggle_status(int row) {
    const JobId id = id_for_row(row);
    if (id == 0) return false;
    apply(
        [id](std::vector<EncodingJob>& jobs) {
            for (EncodingJob& j : jobs)
                if (j.id == id) {
                    j.status = toggled_status(j.status);
                    return true;
                }
            return false;
        },
        nullptr);
    return true;
}

bool JobListModel::set_state(JobId id, JobState state) {
    // The queue takes the new state at once; the file is written only when its status text
    // differs, so an unchanged status causes no write.
    queue_.set_state(id, state);
    return apply(
        [id, state](std::vector<EncodingJob>& jobs) {
            for (EncodingJob& j : jobs)
                if (j.id == id) {
                    if (j.status == job_state_text(state)) return false;
                    j.status = job_state_text(state);
                    return true;
                }
            return false;
        },
        nullptr);
}

void JobListModel::sort_by_column(int column) {
    if (column < 0 || column >= kColumnCount) return;
    sort_ascending_ = column == sort_column_ ? !sort_ascending_ : true;
    sort_column_ = column;
    sorted_ = true;
    // With only the placeholder shown the sort is remembered, and show_jobs applies it once jobs
    // arrive.
    if (shows_placeholder()) return;
    sort_rows();
}

void JobListModel::sort_rows() {
    const int column = sort_column_;
    // std::string compares like memcmp: byte-wise, bytes taken as unsigned.
    std::vector<std::pair<std::string, Row>> keyed;
    for (int r = 0; r < row_count(); ++r) keyed.emplace_back(cell(r, column), rows_[r]);
    // stable_sort keeps rows with equal keys in their current order, so sorting by one column
    // after another keeps the earlier order among ties.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return sort_ascending_ ? a.first < b.first : b.first < a.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) rows_[i] = std::move(keyed[i].second);
}

}  // namespace zentrova
