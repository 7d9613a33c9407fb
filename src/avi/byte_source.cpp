/*
 * Opens a path only once it is known to be an existing regular file, takes its size from the open
 * descriptor, and serves positional reads from that descriptor or from an in-memory vector. Both
 * read_at versions refuse a range reaching past that size before reading anything. The file
 * version loops on pread, which may return fewer bytes than asked or be interrupted by a signal.
 */
#include "avi/byte_source.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::avi {

std::unique_ptr<FileByteSource> FileByteSource::open(const std::string& path, std::string& error) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        error = "the file does not exist";
        return nullptr;
    }
    if (std::filesystem::is_directory(status)) {
        error = "it is a folder, not a file";
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(status)) {
        // A pipe or a device could block or never end.
        error = "it is not a regular file";
        return nullptr;
    }
    // The constructor is private, so the object is made with new inside the class rather than with
    // std::make_unique.
    auto source = std::unique_ptr<FileByteSource>(new FileByteSource);
    source->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source->fd_ < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(source->fd_, &info) != 0 || info.st_size < 0) {
        error = "its size cannot be determined";
        // Returning null destroys source, whose destructor closes the descriptor opened above.
        return nullptr;
    }
    source->size_ = static_cast<uint64_t>(info.st_size);
    return source;
}

FileByteSource::~FileByteSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileByteSource::read_at(uint64_t offset, void* dst, size_t count) {
    // Checking count against size_ - offset, once offset <= size_ holds, cannot wrap as offset +
    // count could: size 100, offset 90, count 20 is refused since 20 > 10.
    if (offset > size_ || count > size_ - offset) return false;
    auto* out = static_cast<char*>(dst);
    while (count > 0) {
        const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes means the end of the file came first, so it shrank after size_ was taken.
        if (got <= 0) return false;  // a read error, or the file got shorter
        out += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool MemoryByteSource::read_at(uint64_t offset, void* dst, size_t count) {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (count != 0) std::memcpy(dst, bytes_.data() + offset, count);
    return true;
}

}  // namespace zentrova::avi
