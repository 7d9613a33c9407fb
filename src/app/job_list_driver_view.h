#pragma once

#include "app/driver_view.h"
#include "app/job_list_model.h"

namespace zentrova {

// The job-list part of the driver's view, answered from a JobListModel in view order
// (sorted or not). A front end derives from it and adds the log, progress and boxes;
// the model's collection is the job vector it hands to the pipeline.
class JobListDriverView : public DriverView {
  public:
    explicit JobListDriverView(JobListModel& model) : model_(model) {}

    int row_count() const override { return model_.row_count(); }
    std::string row_status(int row) const override { return model_.row_status(row); }
    std::string row_target(int row) const override { return model_.row_target(row); }
    void set_row_status(int row, const std::string& text) override {
        model_.set_row_status(row, text);
    }
    void select_only_row(int row) override { model_.select_only_row(row); }

  protected:
    JobListModel& model_;
};

}  // namespace zentrova
