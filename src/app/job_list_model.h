#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/batch_list_file.h"
#include "app/encoding_job.h"
#include "app/job_queue.h"
#include "app/option_state.h"
#include "app/probe_hook.h"
#include "app/row_texts.h"

namespace zentrova {

// The message boxes of the job list flows, titled with the product name.
class JobListPrompts {
  public:
    virtual ~JobListPrompts() = default;
    virtual bool ask_yes_no(const std::string& text) = 0;    // question icon
    virtual void show_info(const std::string& text) = 0;     // information icon
    virtual void show_warning(const std::string& text) = 0;  // warning icon
};

// Whether a chosen source file is taken at all: its extension, in any case, is ".avi".
bool has_avi_extension(const std::string& path);

// A source path must fit the job record (254 characters); a longer one is refused with a
// warning. True when it fits.
bool check_source_path(const std::string& path, JobListPrompts& prompts);

// The target-file check of Add and Edit: an existing writable file needs a Yes, an existing
// one that cannot be written is refused, a new one must be creatable (it is created and
// deleted again). Nothing existing is truncated. True to go on.
bool check_target_file(const std::string& path, JobListPrompts& prompts);

// "Done" -> "Skip", "Skip" -> "Waiting", "Waiting" -> "Skip", anything else -> "Skip" (any
// other text is a waiting job).
std::string toggled_status(const std::string& status);

// The cells of a job whose source did not probe: what the stored job knows.
RowTexts row_texts_without_probe(const EncodingJob& job);

// The job queue (in order of addition, which is also the saved order) and the job list's
// rows (in view order, which sorting changes). Each row is tied to its job by the job's id,
// so two rows are never confused. An empty list shows one placeholder row "Empty---------".
// No widgets: both front ends show this model.
//
// With a batch list file attached, every change (add, edit, delete, status) is written to
// the file at once by read-merge-write, and the model then shows the file as it is, with
// the changes others made meanwhile.
class JobListModel {
  public:
    JobListModel();

    // The file this model keeps; `probe` describes the sources of jobs read from it.
    void attach_store(const BatchListStore* store, ProbeFunction probe);
    const BatchListStore* store() const { return store_; }
    // Reads the file again and shows it: rows keep their order and selection by job id,
    // jobs new to this model are probed, and a job whose source does not probe stays, marked
    // missing. `notes` receives the reader's findings and one line per missing source. False
    // with `error` when the file could not be read (the rows stay as they were).
    bool reload(std::vector<std::string>& notes, std::string& error);
    // The error of the last change that could not be written to the file.
    const std::string& last_save_error() const { return save_error_; }

    JobQueue& queue() { return queue_; }
    const JobQueue& queue() const { return queue_; }
    // The stored jobs, in saved order.
    std::vector<EncodingJob> jobs() const { return queue_.jobs(); }

    // Rows in view order; the placeholder counts as a row.
    int row_count() const { return static_cast<int>(rows_.size()); }
    bool shows_placeholder() const { return queue_.empty(); }
    bool is_placeholder_row(int row) const;
    RowTexts row_cells(int row) const;
    std::string cell(int row, int column) const;
    // The job shown in a row; nullptr for the placeholder or an index out of range.
    const EncodingJob* job_for_row(int row) const;
    JobId id_for_row(int row) const;  // 0 for the placeholder
    int row_of_id(JobId id) const;    // -1 when not shown
    // The ids in view order.
    std::vector<JobId> ids_in_view_order() const;
    // The first row whose "Target full path" cell equals `target` byte for byte, or -1.
    int row_of_target(const std::string& target) const;
    // Row of the job at collection position `index`, or -1.
    int row_of_job_index(std::size_t index) const;

    std::string row_status(int row) const { return cell(row, kColumnStatus); }
    std::string row_target(int row) const { return cell(row, kColumnTarget); }
    void select_only_row(int row) { select_only(row); }

    // Selection.
    bool is_selected(int row) const { return rows_.at(row).selected; }
    void set_selected(int row, bool selected);
    void select_only(int row);
    void clear_selection();
    std::vector<int> selected_rows() const;
    // The single selected row when exactly one non-placeholder row is selected, else -1.
    int single_selected_row() const;

    // Appends a job and its row (Add, tests); the placeholder goes away. The job's id.
    JobId append(EncodingJob job, RowTexts cells, bool source_missing = false);
    // Removes a row and its job; the placeholder comes back when nothing is left.
    void remove_row(int row);

    // Add, after the dialog's OK: the target rules (not the source, not another job's
    // source), the duplicate-target question, the target-file check, then the new job at
    // the end of the list, selected alone. False when refused.
    bool finish_add(const OptionState& state, const ProbedSource& probe, JobListPrompts& prompts);
    // Edit: the dialog inputs for the single selected row's job, after a fresh probe of its
    // source. False (nothing to edit, or the source no longer probes) ends the flow.
    bool begin_edit(int row, const ProbeFunction& probe, OptionState& state);
    // Edit, after the dialog's OK: a changed target must not be the source or another
    // job's source or target, and is checked like Add's; then the job takes the new target
    // and options. False when refused.
    bool finish_edit(int row, const OptionState& state, JobListPrompts& prompts);
    // Delete: every selected row and its job, then the selection moves to a neighbour.
    void delete_selected();
    // Double-click on a row: the next status. False for the placeholder.
    bool toggle_status(int row);
    // A job's new state (the driver's, as each job ends), kept in the file at once.
    bool set_state(JobId id, JobState state);

    // Header click: sorts the rows by the column's text, byte-wise; the same column again
    // reverses the order. The collection keeps its order.
    void sort_by_column(int column);
    // The column showing the sort arrow (Status before any sort) and its direction.
    int sort_marker_column() const { return sort_column_ < 0 ? kColumnStatus : sort_column_; }
    bool sort_ascending() const { return sort_ascending_; }

  private:
    struct Row {
        RowTexts cells;    // the status cell is taken from the queue when read
        JobId job_id = 0;  // 0: the placeholder
        bool selected = false;
    };

    void show_placeholder();
    void sort_rows();
    // Writes one change to the attached file and shows the file as it then is; true without
    // a file. On failure the change stays in memory and `last_save_error()` says why.
    // Applies one change to the list: through the attached file (read-merge-write), or in
    // memory without one; then shows the list as it is. False when the change was refused
    // (`refusal_`) or could not be written (`save_error_`, shown through `prompts` if given).
    bool apply(const BatchListStore::Change& change, JobListPrompts* prompts);
    bool refusal_pending() const;
    void show_jobs(std::vector<EncodingJob> jobs, std::vector<std::string>* notes);

    JobQueue queue_;
    std::vector<Row> rows_;
    int sort_column_ = -1;
    bool sort_ascending_ = true;
    bool sorted_ = false;
    const BatchListStore* store_ = nullptr;
    ProbeFunction probe_;
    std::string save_error_;
    std::string refusal_;  // why the list as it is now refused the change being applied
    // The cells of the job being added, probed already.
    std::optional<std::pair<EncodingJob, RowTexts>> fresh_cells_;
};

}  // namespace zentrova
