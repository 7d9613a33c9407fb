#include "ui/target_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::ui {

TargetFile check_target_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Open without truncating: the existing file is only probed, never touched.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            return TargetFile::InUse;
        }
        ::close(fd);
        return TargetFile::ExistsWritable;
    }
    // Create it as a test, exclusively so a file that appears meanwhile is never removed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return TargetFile::CannotCreate;
    ::close(fd);
    ::unlink(path.c_str());
    return TargetFile::Missing;
}

}  // namespace zentrova::ui
