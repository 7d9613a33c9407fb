/*
 * Keeps the batch list as a flat file of fixed-size job records in the config folder, guarded by
 * an advisory flock on a companion ".lock" file. Both load and update take the lock, read the
 * whole file, sweep temporaries left by killed writers, then parse it. Parsing reports refused
 * records and a trailing partial record, copies the damaged file aside, and renumbers zero or
 * duplicate ids. update then applies the caller's change and writes the list back through
 * replace_file_contents, or deletes the file when no job is left. load mends only when the lock is
 * held, so an unwritable folder still yields a readable list.
 */
#include "app/batch_list_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "app/atomic_file.h"
#include "app/job_record_check.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

// An unset variable and one set to an empty value both come back empty.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string system_reason(int err) {
    return std::strerror(err);
}

// The advisory lock of the list, held while it lives.
class ListLock {
  public:
    // The folders are made first so the lock file can be created in them; on any failure fd_ stays
    // -1 and error_ keeps the errno that caused it.
    explicit ListLock(const std::string& list_path) {
        if (!make_folders(folder_of(list_path))) {
            error_ = errno;
            return;
        }
        fd_ = ::open((list_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // Blocks until the exclusive lock is granted, retrying when a signal interrupts the wait.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~ListLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    // Copying is deleted so only one object ever closes the descriptor and releases the lock.
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }

  private:
    int fd_ = -1;
    int error_ = 0;
};

// Reads the whole file; true with empty bytes when it does not exist.
bool read_file(const std::string& path, std::vector<std::byte>& bytes, int& err) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        // A missing file counts as success with no bytes, so a list never written reads as empty;
        // any other open error fails with err set.
        return errno == ENOENT;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A directory is reported as EISDIR; other fstat failures keep errno.
        err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return false;
    }
    // The file is read in 64 KiB chunks until read returns 0, retrying reads a signal interrupts.
    std::byte chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return true;
}

std::string time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // Year, month and day digits, a dash, then hour, minute and second digits in local time.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Copies the damaged bytes to "<list>.damaged-<time>" (a free name); the name, or empty
// with the reason in `reason`.
std::string keep_damaged_copy(const std::string& path, const std::vector<std::byte>& bytes,
                              std::string& reason) {
    const std::string base = path + ".damaged-" + time_stamp();
    // The first try is the plain stamped name, then suffixes -2 to -999; O_EXCL means an existing
    // file is never overwritten, and EEXIST moves on to the next suffix.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            reason = system_reason(errno);
            return {};
        }
        const std::byte* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t w = ::write(fd, data, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write that returns 0 is treated as a full disk, and the partial copy is
                // removed so no truncated file keeps the damaged name.
                reason = system_reason(w == 0 ? ENOSPC : errno);
                ::close(fd);
                ::unlink(name.c_str());
                return {};
            }
            data += w;
            left -= static_cast<std::size_t>(w);
        }
        // The copy is synced before its name is returned, because a returned name is what allows
        // the caller to write the mended list over the original.
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            reason = system_reason(errno);
            ::unlink(name.c_str());
            return {};
        }
        return name;
    }
    reason = "no free name";
    return {};
}

// Temporary files of a writer that was killed before its rename ("<list>.XXXXXX"). Only a
// writer holding the lock makes them, so under the lock every one is stale.
void remove_stale_temporaries(const std::string& path) {
    const std::string folder = folder_of(path);
    // The prefix is the list's file name plus a dot, and only names exactly six characters longer
    // match; the ".lock" file and "damaged-" copies have other lengths and survive.
    const std::string prefix = path.substr(path.rfind('/') + 1) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

// Parses and mends the bytes; true when the file must be written back.
bool parse_list(const std::string& path, const std::vector<std::byte>& bytes, bool may_mend,
                BatchListRead& out) {
    const std::size_t size = EncodingJob::kRecordSize;
    // A trailing partial record is noted and ignored: a length of two records plus 10 bytes gives
    // two jobs and one note.
    const std::size_t whole = bytes.size() / size;
    std::vector<std::string> damage;
    if (bytes.size() % size != 0)
        damage.push_back(
            strprintf("its length, %zu bytes, is not a whole number of %zu-byte "
                      "records; the last %zu bytes are no job",
                      bytes.size(), size, bytes.size() % size));
    out.jobs.clear();
    for (std::size_t i = 0; i < whole; ++i) {
        const auto record = std::span<const std::byte, EncodingJob::kRecordSize>(
            bytes.data() + i * size, EncodingJob::kRecordSize);
        EncodingJob job = EncodingJob::from_record(record);
        if (const std::string problem = stored_job_problem(job); !problem.empty()) {
            // A refused record is dropped from the jobs; records are numbered from 1 in the note.
            damage.push_back(strprintf("record %zu was refused: %s", i + 1, problem.c_str()));
            continue;
        }
        out.jobs.push_back(std::move(job));
    }
    bool rewrite = false;
    if (!damage.empty()) {
        std::string reason;
        // Without the lock no copy is attempted, and rewrite is set only when a copy exists, so
        // the damaged bytes are never lost by writing the mended list over them.
        const std::string copy = may_mend ? keep_damaged_copy(path, bytes, reason) : std::string();
        std::string note = "The batch list " + path + " is damaged: ";
        for (std::size_t i = 0; i < damage.size(); ++i) note += (i ? "; " : "") + damage[i];
        if (!copy.empty()) {
            note += strprintf(". It is kept as %s; the %zu readable jobs stay in the list.",
                              copy.c_str(), out.jobs.size());
            rewrite = true;
        } else {
            note += strprintf(
                ". The file was left as it is (%s).",
                may_mend ? ("no copy could be made: " + reason).c_str() : "it could not be locked");
        }
        out.notes.push_back(note);
    }
    // Every job gets an id of its own.
    uint32_t highest = 0;
    for (const EncodingJob& job : out.jobs) highest = std::max(highest, job.id);
    std::set<uint32_t> seen;
    for (EncodingJob& job : out.jobs) {
        // The first job holding an id keeps it, and a zero or repeated id gets one above the
        // highest: ids 3, 3, 0 become 3, 4, 5.
        if (job.id == 0 || !seen.insert(job.id).second) {
            job.id = ++highest;
            seen.insert(job.id);
            rewrite = true;
        }
    }
    // Without the lock the renumbering still holds in `out.jobs`, but nothing is written back.
    return rewrite && may_mend;
}

bool write_list(const std::string& path, const std::vector<EncodingJob>& jobs, std::string& error) {
    // An empty list deletes the file instead of writing zero bytes; a file already gone counts as
    // success.
    if (jobs.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = strprintf("Could not delete the batch list %s: %s", path.c_str(),
                              system_reason(errno).c_str());
            return false;
        }
        return true;
    }
    std::string reason;
    if (!replace_file_contents(path, batch_list_bytes(jobs), reason)) {
        error = strprintf("Could not save the batch list %s: %s", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string config_directory() {
    // ZENTROVA_CONFIG_DIR wins, then XDG_CONFIG_HOME only when it is an absolute path, then the
    // .config folder under HOME.
    if (std::string dir = env("ZENTROVA_CONFIG_DIR"); !dir.empty()) return dir;
    if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/')
        return xdg + "/zentrova";
    return env("HOME") + "/.config/zentrova";
}

std::string batch_list_path() {
    return config_directory() + "/" + kBatchListFileName;
}

std::vector<std::byte> batch_list_bytes(const std::vector<EncodingJob>& jobs) {
    std::vector<std::byte> bytes;
    bytes.reserve(jobs.size() * EncodingJob::kRecordSize);
    for (const EncodingJob& job : jobs) {
        const EncodingJob::Record record = job.to_record();
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

BatchListStore::BatchListStore(std::string path) : path_(std::move(path)) {}

bool BatchListStore::load(BatchListRead& out, std::string& error) const {
    const ListLock lock(path_);
    out = {};
    std::vector<std::byte> bytes;
    int err = 0;
    if (!read_file(path_, bytes, err)) {
        error = strprintf("Could not read the batch list %s: %s", path_.c_str(),
                          system_reason(err).c_str());
        return false;
    }
    // Without the lock (a folder that cannot be written) the list is only read.
    if (lock.held()) remove_stale_temporaries(path_);
    // A failed write-back of a mended list is only a note; load still succeeds with the jobs it
    // parsed.
    if (parse_list(path_, bytes, lock.held(), out) && !write_list(path_, out.jobs, error))
        out.notes.push_back(error);
    return true;
}

bool BatchListStore::update(const Change& change, BatchListRead& out, std::string& error) const {
    const ListLock lock(path_);
    out = {};
    // Unlike load, update refuses to go on without the lock, since it may write.
    if (!lock.held()) {
        error = strprintf("Could not lock the batch list %s.lock: %s", path_.c_str(),
                          system_reason(lock.error()).c_str());
        return false;
    }
    std::vector<std::byte> bytes;
    int err = 0;
    if (!read_file(path_, bytes, err)) {
        error = strprintf("Could not read the batch list %s: %s", path_.c_str(),
                          system_reason(err).c_str());
        return false;
    }
    remove_stale_temporaries(path_);
    const bool mended = parse_list(path_, bytes, true, out);
    // The change edits the jobs in place and reports whether it changed anything; when neither it
    // nor the mending changed the list, the file is left untouched.
    const bool changed = change(out.jobs);
    if (!changed && !mended) return true;
    uint32_t highest = 0;
    for (const EncodingJob& job : out.jobs) highest = std::max(highest, job.id);
    // Jobs the change added with id 0 get ids above the current highest, e.g. highest 7 gives 8,
    // then 9.
    for (EncodingJob& job : out.jobs)
        if (job.id == 0) job.id = ++highest;
    return write_list(path_, out.jobs, error);
}

}  // namespace zentrova
