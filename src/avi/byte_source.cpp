#include "avi/byte_source.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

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
    auto source = std::unique_ptr<FileByteSource>(new FileByteSource);
    errno = 0;
    source->stream_.open(path, std::ios::binary | std::ios::in);
    if (!source->stream_.is_open()) {
        error = errno != 0 ? std::strerror(errno) : "it cannot be opened for reading";
        return nullptr;
    }
    source->stream_.seekg(0, std::ios::end);
    const std::streamoff end = source->stream_.tellg();
    if (end < 0) {
        error = "its size cannot be determined";
        return nullptr;
    }
    source->size_ = static_cast<uint64_t>(end);
    return source;
}

bool FileByteSource::read_at(uint64_t offset, void* dst, size_t count) {
    if (offset > size_ || count > size_ - offset) return false;
    if (count == 0) return true;
    std::lock_guard lock(mutex_);
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    stream_.read(static_cast<char*>(dst), static_cast<std::streamsize>(count));
    return static_cast<size_t>(stream_.gcount()) == count;
}

bool MemoryByteSource::read_at(uint64_t offset, void* dst, size_t count) {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (count != 0) std::memcpy(dst, bytes_.data() + offset, count);
    return true;
}

}  // namespace zentrova::avi
