#include "app/batch_list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/text_format.h"

namespace zentrova {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, for the configuration folder on a first save.
bool make_folders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = folder_of(folder);
    if (parent != folder && !make_folders(parent)) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool write_all(int fd, const std::byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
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
    const std::string folder = folder_of(path);
    const auto fail = [&](const char* what, int err, const std::string& temp) {
        if (!temp.empty()) ::unlink(temp.c_str());
        error = strprintf("Could not save the batch list %s: %s: %s", path.c_str(), what,
                          std::strerror(err));
        return false;
    };
    if (!make_folders(folder)) return fail("cannot create its folder", errno, {});

    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail("cannot create a temporary file", errno, {});
    temp = name.data();
    ::fchmod(fd, 0600);
    for (const EncodingJob& job : jobs) {
        const EncodingJob::Record record = job.to_record();
        if (!write_all(fd, record.data(), record.size())) {
            const int err = errno;
            ::close(fd);
            return fail("write failed", err, temp);
        }
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("flush failed", err, temp);
    }
    if (::close(fd) != 0) return fail("close failed", errno, temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename failed", errno, temp);
    // Make the rename itself durable.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace zentrova
