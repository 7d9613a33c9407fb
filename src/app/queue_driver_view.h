#pragma once

#include <vector>

#include "app/driver_view.h"

namespace zentrova {

// The job part of a driver's view for a front end without a list: the jobs are held in a
// queue in the given order and nothing is saved. Tests and one-off runs derive from it.
class QueueDriverView : public DriverView {
  public:
    explicit QueueDriverView(const std::vector<EncodingJob>& jobs) {
        for (const EncodingJob& job : jobs) queue_.append(job);
    }

    JobQueue& job_queue() override { return queue_; }
    std::vector<JobId> job_order() const override {
        std::vector<JobId> ids;
        for (const QueuedJob& e : queue_.entries()) ids.push_back(e.job.id);
        return ids;
    }
    void job_changed(JobId, bool) override {}
    void select_job(JobId) override {}

    // The jobs with their statuses as they now are.
    std::vector<EncodingJob> jobs() const { return queue_.jobs(); }

  protected:
    JobQueue queue_;
};

}  // namespace zentrova
