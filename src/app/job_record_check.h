#pragma once

#include <string>

#include "app/encoding_job.h"

namespace zentrova {

// Whether a stored job can be encoded as it stands: every index names an entry of its list,
// every switch is 0 or 1, both paths are set. Empty when it can; otherwise one phrase naming
// the field and its value ("frame-rate index 99 is outside 0 to 7"). A job that passes
// never leads the per-system set-up outside its tables.
std::string stored_job_problem(const EncodingJob& job);

}  // namespace zentrova
