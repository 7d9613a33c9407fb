#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/encoding_job.h"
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

// "Done" -> "Skip", "Skip" -> "Waiting", "Waiting" -> "Skip", anything else -> "Waiting".
std::string toggled_status(const std::string& status);

// The job collection (in order of addition, which is also the saved order) and the job
// list's rows (in view order, which sorting changes). Each row is tied to its job, so two
// jobs that came to share a target (Edit allows it) are still told apart. An empty list
// shows one placeholder row "Empty---------". No widgets: both front ends show this model.
class JobListModel {
  public:
    JobListModel();

    // The collection, in saved order. The batch driver works on it directly.
    std::vector<EncodingJob>& jobs() { return jobs_; }
    const std::vector<EncodingJob>& jobs() const { return jobs_; }

    // Rows in view order; the placeholder counts as a row.
    int row_count() const { return static_cast<int>(rows_.size()); }
    bool shows_placeholder() const { return jobs_.empty(); }
    bool is_placeholder_row(int row) const;
    const RowTexts& row_cells(int row) const { return rows_.at(row).cells; }
    const std::string& cell(int row, int column) const { return rows_.at(row).cells.at(column); }
    // The job shown in a row; nullptr for the placeholder or an index out of range.
    EncodingJob* job_for_row(int row);
    const EncodingJob* job_for_row(int row) const;
    // The first row whose "Target full path" cell equals `target` byte for byte, or -1.
    int row_of_target(const std::string& target) const;
    // Row of the job at collection position `index`, or -1.
    int row_of_job_index(std::size_t index) const;

    // What the batch driver reads and writes through its view.
    std::string row_status(int row) const { return cell(row, kColumnStatus); }
    std::string row_target(int row) const { return cell(row, kColumnTarget); }
    void set_row_status(int row, const std::string& text);
    void select_only_row(int row) { select_only(row); }

    // Selection.
    bool is_selected(int row) const { return rows_.at(row).selected; }
    void set_selected(int row, bool selected);
    void select_only(int row);
    void clear_selection();
    std::vector<int> selected_rows() const;
    // The single selected row when exactly one non-placeholder row is selected, else -1.
    int single_selected_row() const;

    // Appends a job and its row (the loader and Add); the placeholder goes away.
    void append(EncodingJob job, RowTexts cells);
    // Removes a row and its job; the placeholder comes back when nothing is left.
    void remove_row(int row);

    // Add, after the dialog's OK: the duplicate-target question, the target-file check,
    // then the new job at the end of the list, selected alone. False when refused.
    bool finish_add(const OptionState& state, const ProbedSource& probe, JobListPrompts& prompts);
    // Edit: the dialog inputs for the single selected row's job, after a fresh probe of its
    // source. False (nothing to edit, or the source no longer probes) ends the flow.
    bool begin_edit(int row, const ProbeFunction& probe, OptionState& state);
    // Edit, after the dialog's OK: a changed target is checked like Add's, then the job
    // takes the new target and options, and the row its new target. False when refused.
    bool finish_edit(int row, const OptionState& state, JobListPrompts& prompts);
    // Delete: every selected row and its job, then the selection moves to a neighbour.
    void delete_selected();
    // Double-click on a row: the next status in the cell and in the job. False for the
    // placeholder.
    bool toggle_status(int row);

    // Header click: sorts the rows by the column's text, byte-wise; the same column again
    // reverses the order. The collection keeps its order.
    void sort_by_column(int column);
    // The column showing the sort arrow (Status before any sort) and its direction.
    int sort_marker_column() const { return sort_column_ < 0 ? kColumnStatus : sort_column_; }
    bool sort_ascending() const { return sort_ascending_; }

  private:
    struct Row {
        RowTexts cells;
        uint64_t job_id = 0;  // 0: the placeholder
        bool selected = false;
    };

    std::size_t index_of_id(uint64_t id) const;
    void show_placeholder();

    std::vector<EncodingJob> jobs_;
    std::vector<uint64_t> job_ids_;  // parallel to jobs_
    std::vector<Row> rows_;
    uint64_t next_id_ = 1;
    int sort_column_ = -1;
    bool sort_ascending_ = true;
};

}  // namespace zentrova
