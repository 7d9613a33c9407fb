#pragma once

// A job's settings as the program sets them up before it runs, for tests that encode
// through the video encoder directly.

#include <string>

#include "app/system_setup.h"

namespace zentrova::conformance {

// The per-system set-up of `job` with `prefs`, temporaries in `dir`, reading `avi`. False
// when the job's preset is unknown.
bool settings_for_job(const EncodingJob& job, const Preferences& prefs, const std::string& dir,
                      const std::string& avi, EncodingSettings& settings);

}  // namespace zentrova::conformance
