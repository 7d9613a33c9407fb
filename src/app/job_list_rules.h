#pragma once

#include <string>
#include <vector>

#include "app/encoding_job.h"
#include "app/job_queue.h"

namespace zentrova {

// Whether two paths name one file: the same text, the same file on disk, or the same
// place once the folders are resolved (for a file that does not exist yet).
bool same_file(const std::string& a, const std::string& b);

// Why `target` cannot be written by job `self` (0: a new job) whose source is `source`:
// it is that source, another job's source, or (unless `other_targets_allowed`, which Add
// uses to ask whether to replace that job) another job's target. Empty when it can.
std::string target_conflict(const std::vector<EncodingJob>& jobs, JobId self,
                            const std::string& source, const std::string& target,
                            bool other_targets_allowed);

}  // namespace zentrova
