#include "app/batch_list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/atomic_file.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool read_all(int fd, std::byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string config_directory() {
    if (std::string dir = env("ZENTROVA_CONFIG_DIR"); !dir.empty()) return dir;
    if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/')
        return xdg + "/zentrova";
    return env("HOME") + "/.config/zentrova";
}

std::string batch_list_path() {
    return config_directory() + "/" + kBatchListFileName;
}

void load_batch_list(const std::string& path, const ProbeFunction& probe, JobListModel& model) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    if (st.st_size % static_cast<off_t>(EncodingJob::kRecordSize) != 0) {
        ::close(fd);
        ::unlink(path.c_str());  // damaged
        return;
    }
    EncodingJob::Record record{};
    while (read_all(fd, record.data(), record.size())) {
        EncodingJob job = EncodingJob::from_record(record);
        ProbedSource probed;
        if (!probe || !probe(job.source_path, probed)) continue;  // the source is gone
        RowTexts cells = row_texts(job, probed);
        model.append(std::move(job), std::move(cells));
    }
    ::close(fd);
}

bool save_batch_list(const std::string& path, const JobListModel& model, std::string& error) {
    return save_batch_list(path, model.jobs(), error);
}

bool save_batch_list(const std::string& path, const std::vector<EncodingJob>& jobs,
                     std::string& error) {
    if (jobs.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = strprintf("Could not delete the batch list %s: %s", path.c_str(),
                              std::strerror(errno));
            return false;
        }
        return true;
    }
    std::vector<std::byte> bytes;
    bytes.reserve(jobs.size() * EncodingJob::kRecordSize);
    for (const EncodingJob& job : jobs) {
        const EncodingJob::Record record = job.to_record();
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    std::string reason;
    if (!replace_file_contents(path, bytes, reason)) {
        error = strprintf("Could not save the batch list %s: %s", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

}  // namespace zentrova
