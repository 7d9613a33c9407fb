#pragma once

#include "app/driver_view.h"
#include "app/job_list_model.h"

namespace zentrova {

// The job-list part of the driver's view, answered from a JobListModel in view order
// (sorted or not); a new state goes to the model, which writes it to its batch list file.
// A front end derives from it and adds the log, progress and boxes.
class JobListDriverView : public DriverView {
  public:
    explicit JobListDriverView(JobListModel& model) : model_(model) {}

    JobQueue& job_queue() override { return model_.queue(); }
    std::vector<JobId> job_order() const override { return model_.ids_in_view_order(); }
    void job_changed(JobId id, bool saved) override {
        if (saved) {
            if (const QueuedJob* e = model_.queue().find(id)) model_.set_state(id, e->state);
        }
    }
    void select_job(JobId id) override { model_.select_only_row(model_.row_of_id(id)); }
    void refresh_jobs() override {
        std::vector<std::string> notes;
        std::string error;
        model_.reload(notes, error);
    }

  protected:
    JobListModel& model_;
};

}  // namespace zentrova
