/*
 * Keeps a batch's jobs as QueuedJob entries in list order. Each job's status text always mirrors
 * its JobState, and each entry also holds progress and a missing mark that exist only in this
 * process. Status text that is not "Done" or "Skip" becomes Waiting and is rewritten to the
 * Waiting text on append and replace. Ids are looked up linearly: index_of returns size() for an
 * absent id, which find turns into null. replace merges a freshly read list by id, and
 * next_waiting picks the driver's next job in view order.
 */
#include "app/job_queue.h"

#include <algorithm>

#include "common/text_format.h"

namespace zentrova {

const char* job_state_text(JobState state) {
    switch (state) {
        // The Waiting case and any value outside the enum both fall through to the Waiting text.
        case JobState::Done:
            return kStatusDone;
        case JobState::Skip:
            return kStatusSkip;
        case JobState::Waiting:
            break;
    }
    return kStatusWaiting;
}

JobState job_state_from_text(const std::string& text) {
    // The comparison is exact and case-sensitive, so "done" counts as Waiting.
    if (text == kStatusDone) return JobState::Done;
    if (text == kStatusSkip) return JobState::Skip;
    return JobState::Waiting;
}

JobState toggled_state(JobState state) {
    // Done and Waiting both go to Skip; only Skip goes back to Waiting.
    return state == JobState::Skip ? JobState::Waiting : JobState::Skip;
}

std::vector<EncodingJob> JobQueue::jobs() const {
    std::vector<EncodingJob> out;
    out.reserve(entries_.size());
    for (const QueuedJob& e : entries_) out.push_back(e.job);
    return out;
}

std::size_t JobQueue::index_of(JobId id) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [id](const QueuedJob& e) { return e.job.id == id; });
    return static_cast<std::size_t>(it - entries_.begin());
}

QueuedJob* JobQueue::find(JobId id) {
    const std::size_t i = index_of(id);
    return i < entries_.size() ? &entries_[i] : nullptr;
}

const QueuedJob* JobQueue::find(JobId id) const {
    return const_cast<JobQueue*>(this)->find(id);
}

// Highest id plus one, which is 1 for an empty queue. For ids 1, 2 and 5 it gives 6; after 5 is
// removed it gives 3.
JobId JobQueue::free_id() const {
    JobId highest = 0;
    for (const QueuedJob& e : entries_) highest = std::max(highest, e.job.id);
    return highest + 1;
}

JobId JobQueue::append(EncodingJob job, bool source_missing) {
    // An id of 0 or one already in use is replaced, so ids stay unique and nonzero within the
    // queue.
    if (job.id == 0 || find(job.id) != nullptr) job.id = free_id();
    QueuedJob entry;
    entry.state = job_state_from_text(job.status);
    job.status = job_state_text(entry.state);
    entry.job = std::move(job);
    entry.source_missing = source_missing;
    entries_.push_back(std::move(entry));
    return entries_.back().job.id;
}

bool JobQueue::remove(JobId id) {
    const std::size_t i = index_of(id);
    if (i >= entries_.size()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

void JobQueue::set_state(JobId id, JobState state) {
    if (QueuedJob* e = find(id)) {
        e->state = state;
        e->job.status = job_state_text(state);
    }
}

void JobQueue::set_progress(JobId id, int percent) {
    if (QueuedJob* e = find(id)) e->progress = percent;
}

void JobQueue::set_source_missing(JobId id, bool missing) {
    if (QueuedJob* e = find(id)) e->source_missing = missing;
}

// The new entries are built aside and assigned only at the end, so find still searches the old
// list throughout. Jobs are kept in the order read, and ids absent from the new list drop out
// together with their progress.
void JobQueue::replace(std::vector<EncodingJob> jobs,
                       const std::function<bool(const EncodingJob&)>& source_present) {
    std::vector<QueuedJob> next;
    next.reserve(jobs.size());
    for (EncodingJob& job : jobs) {
        QueuedJob entry;
        if (const QueuedJob* old = find(job.id); old != nullptr && job.id != 0) {
            entry.progress = old->progress;
            entry.source_missing = old->source_missing;
        } else if (source_present) {
            entry.source_missing = !source_present(job);
        }
        entry.state = job_state_from_text(job.status);
        job.status = job_state_text(entry.state);
        entry.job = std::move(job);
        next.push_back(std::move(entry));
    }
    entries_ = std::move(next);
}

std::optional<JobId> JobQueue::next_waiting(std::span<const JobId> order,
                                            const std::set<JobId>& passed) const {
    for (JobId id : order) {
        const QueuedJob* e = find(id);
        // Ids in the order but not in the queue are skipped, and so are jobs already in passed.
        if (e != nullptr && e->state == JobState::Waiting && !passed.contains(id)) return id;
    }
    return std::nullopt;
}

std::string JobQueue::status_text(const QueuedJob& entry) {
    // Progress takes precedence: a running job shows, for example, "42%". The missing mark shows
    // only while the job is Waiting, so a Done job whose source has gone still shows "Done".
    if (entry.progress >= 0) return strprintf("%d%%", entry.progress);
    if (entry.state == JobState::Waiting && entry.source_missing) return kStatusMissing;
    return job_state_text(entry.state);
}

}  // namespace zentrova
