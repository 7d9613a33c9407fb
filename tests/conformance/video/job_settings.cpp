/*
 * Builds a job's encoding settings through configure_settings, naming each temporary file inside
 * `dir`, then points the settings at the test's AVI and fixes the id string.
 */
#include "job_settings.h"

#include <string_view>

namespace zentrova::conformance {

bool settings_for_job(const EncodingJob& job, const Preferences& prefs, const std::string& dir,
                      const std::string& avi, EncodingSettings& settings) {
    SetupDriverState driver;
    int temp_counter = 0;
    if (!configure_settings(job, prefs, settings, driver, [&](std::string_view prefix) {
            // Pre-incremented, so the first temporary with prefix "p" is dir/p1, the next dir/p2.
            return dir + "/" + std::string(prefix) + std::to_string(++temp_counter);
        }))
        return false;
    settings.source_path = avi;
    settings.id_string = "Zentrova";
    return true;
}

}  // namespace zentrova::conformance
