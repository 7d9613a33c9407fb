/*
 * Writes a file's new contents through a temporary file beside it, which is flushed, closed and
 * then renamed over the target. Folders on the way are created first. Each failure after the
 * temporary file exists removes it and puts the step and the system's reason into `reason`.
 */
#include "app/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zentrova {
namespace {

// Loops because write may store fewer bytes than asked or be interrupted: EINTR retries, and a
// write of zero bytes is turned into ENOSPC so the caller's strerror still has a reason.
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

}  // namespace

// For example "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Recurses up to the parent first and stops at "/" or ".", whose parent is itself. An existing
// path counts only if it is a directory, and EEXIST from mkdir counts as made.
bool make_folders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = folder_of(folder);
    if (parent != folder && !make_folders(parent)) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool replace_file_contents(const std::string& path, std::span<const std::byte> data,
                           std::string& reason) {
    const std::string folder = folder_of(path);
    const auto fail = [&](const char* what, int err, const std::string& temp) {
        if (!temp.empty()) ::unlink(temp.c_str());
        reason = std::string(what) + ": " + std::strerror(err);
        return false;
    };
    if (!make_folders(folder)) return fail("cannot create its folder", errno, {});

    // mkstemp needs a writable, null-ended buffer ending in XXXXXX. Making the temporary name from
    // `path` keeps it in the same folder as the target.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail("cannot create a temporary file", errno, {});
    temp = name.data();
    ::fchmod(fd, 0600);
    if (!write_all(fd, data.data(), data.size())) {
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        return fail("write failed", err, temp);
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
