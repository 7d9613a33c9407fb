/*
 * Maps a regular file read-only in one piece: open fills the pointer and size that bytes()
 * exposes, and the destructor unmaps them.
 */
#include "verify/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zentrova {

MappedFile::~MappedFile() {
    if (data_ != nullptr && size_ > 0) ::munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return false;
    }
    size_ = static_cast<size_t>(info.st_size);
    // An empty file opens successfully with no mapping and an empty span.
    if (size_ > 0) {
        void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            error = std::strerror(errno);
            size_ = 0;
            ::close(fd);
            return false;
        }
        ::madvise(map, size_, MADV_SEQUENTIAL);
        data_ = static_cast<const uint8_t*>(map);
    }
    ::close(fd);
    return true;
}

}  // namespace zentrova
