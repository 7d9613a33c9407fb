#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/encoding_job.h"

namespace zentrova {

using JobId = uint32_t;

// What the batch does with a job next. The list file keeps it as the job's status text.
enum class JobState { Waiting, Done, Skip };

const char* job_state_text(JobState state);
// "Waiting", "Done" or "Skip"; any other text is a job still to do.
JobState job_state_from_text(const std::string& text);
// The double-click toggle: Done -> Skip, Skip -> Waiting, Waiting -> Skip.
JobState toggled_state(JobState state);

inline constexpr const char* kStatusMissing = "Missing";

// One job of the queue: the stored job, its state, and what only this process knows.
struct QueuedJob {
    EncodingJob job;  // job.status always spells `state`
    JobState state = JobState::Waiting;
    int progress = -1;            // percent of the running stage, -1 when not running
    bool source_missing = false;  // the source did not probe when the job was loaded
};

// The jobs of a batch, in the list's order, each named by its id. The window and the command
// line keep theirs in one; the driver takes the next waiting job by its state and changes
// jobs by id. Row texts are a view of it.
class JobQueue {
  public:
    const std::vector<QueuedJob>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // The stored forms, in order.
    std::vector<EncodingJob> jobs() const;

    QueuedJob* find(JobId id);
    const QueuedJob* find(JobId id) const;
    // Position in the list, or size() when the id is not there.
    std::size_t index_of(JobId id) const;

    // Appends a job; a job without an id (or with one already taken) gets the next free id.
    JobId append(EncodingJob job, bool source_missing = false);
    bool remove(JobId id);
    void set_state(JobId id, JobState state);
    void set_progress(JobId id, int percent);  // -1: not running
    void set_source_missing(JobId id, bool missing);

    // The list as just read from the file: jobs keep their progress and missing mark by id,
    // new ids come in, ids no longer there go. `source_present` decides the missing mark of
    // each new job (none without it).
    void replace(std::vector<EncodingJob> jobs,
                 const std::function<bool(const EncodingJob&)>& source_present = {});

    // The first job of `order` (ids in the view's order) that is waiting and was not passed
    // over in this batch already.
    std::optional<JobId> next_waiting(std::span<const JobId> order,
                                      const std::set<JobId>& passed) const;

    // The status cell: "NN%" while running, "Missing" for a waiting job whose source is gone,
    // else the state.
    static std::string status_text(const QueuedJob& entry);

  private:
    JobId free_id() const;

    std::vector<QueuedJob> entries_;
};

}  // namespace zentrova
