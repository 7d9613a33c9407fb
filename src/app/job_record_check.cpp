/*
 * Checks a stored job field by field and returns the first problem as a phrase, or an empty
 * string. Index ranges come from the sizes of the preset table's lists, so the accepted range
 * follows those lists. The paths are checked first, then the family, because the aspect list
 * depends on it.
 */
#include "app/job_record_check.h"

#include <cmath>

#include "app/preset_table.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

std::string outside(const char* field, int64_t value, int64_t low, int64_t high) {
    // Both bounds are inclusive. Slot 9 gives "preset slot 9 is outside 1 to 7".
    if (value >= low && value <= high) return {};
    return strprintf("%s %lld is outside %lld to %lld", field, static_cast<long long>(value),
                     static_cast<long long>(low), static_cast<long long>(high));
}

int64_t last_index(std::size_t list_size) {
    // Signed arithmetic, so an empty list gives -1 and then every index falls outside 0 to -1.
    return static_cast<int64_t>(list_size) - 1;
}

}  // namespace

std::string stored_job_problem(const EncodingJob& job) {
    if (job.source_path.empty()) return "the source path is empty";
    if (job.target_path.empty()) return "the target path is empty";
    // The family first: the slot's and the aspect's ranges depend on it.
    std::string problem = outside("preset family", job.profile_family, 0, 1);
    if (problem.empty()) problem = outside("preset slot", job.profile_slot, 1, 7);
    // Reached only when the family is 0 or 1, so aspect_list is given a checked family.
    if (problem.empty())
        problem = outside("aspect index", job.aspect_index, 0,
                          last_index(aspect_list(job.profile_family).size()));
    if (problem.empty())
        problem = outside("frame-rate index", job.frame_rate_index, 0,
                          last_index(frame_rate_list().size()));
    if (problem.empty())
        problem = outside("audio bit-rate index", job.audio_bit_rate_index, 0,
                          last_index(audio_bit_rate_list().size()));
    if (problem.empty())
        problem = outside("chroma format index", job.chroma_format_index, 0,
                          last_index(chroma_list().size()));
    if (problem.empty())
        problem = outside("intra DC precision index", job.intra_dc_precision_index, 0,
                          last_index(dc_precision_list().size()));
    if (problem.empty()) problem = outside("VBR switch", job.vbr_enabled, 0, 1);
    if (problem.empty()) problem = outside("video-only switch", job.video_only, 0, 1);
    if (problem.empty())
        problem = outside("video bit rate (kbit/s)", job.video_bit_rate_kbps, 0, 1000000);
    // NaN and infinity fail isfinite, negative rates fail the comparison, and 0 is accepted.
    if (problem.empty() && !(std::isfinite(job.source_frame_rate) && job.source_frame_rate >= 0.0f))
        problem = strprintf("source frame rate %g is not a rate",
                            static_cast<double>(job.source_frame_rate));
    return problem;
}

}  // namespace zentrova
