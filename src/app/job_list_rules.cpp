/*
 * Decides whether two path strings name one file and, from that, whether a job's chosen target
 * collides with its own source or with another job's source or target. The result is the message
 * shown to the user, or an empty string when there is no collision.
 */
#include "app/job_list_rules.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/text_format.h"

namespace zentrova {
namespace {

// weakly_canonical resolves the part of the path that exists and keeps the rest lexically, so it
// also works for a target not yet created. On any error the input is returned unchanged, which
// leaves only a plain text comparison.
std::string resolved(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    // Device and inode are compared only when both paths exist. Otherwise the resolved texts are
    // compared, which is the only check available for a file that is not yet on disk.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}

std::string target_conflict(const std::vector<EncodingJob>& jobs, JobId self,
                            const std::string& source, const std::string& target,
                            bool other_targets_allowed) {
    if (same_file(target, source))
        return strprintf(
            "The MPEG file %s is the job's own source file. Choose another MPEG file name.",
            target.c_str());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const EncodingJob& other = jobs[i];
        // Skips the edited job's own entry. With self 0 (a new job) no entry is skipped.
        if (self != 0 && other.id == self) continue;
        // Messages number jobs from 1 in list order, so the first entry is "job 1".
        const int number = static_cast<int>(i + 1);
        if (same_file(target, other.source_path))
            return strprintf(
                "The MPEG file %s is the source of job %d. Choose another MPEG file name.",
                target.c_str(), number);
        if (!other_targets_allowed && same_file(target, other.target_path))
            return strprintf(
                "The MPEG file %s is already the target of job %d. Choose another MPEG file "
                "name.",
                target.c_str(), number);
    }
    return {};
}

}  // namespace zentrova
