/*
 * Stores the bit writer's bytes in a file opened for binary writing without stdio buffering;
 * close() nulls the handle, so later writes fail and later closes, including the destructor's,
 * succeed without doing anything.
 */
#include "video/core/byte_sink.h"

namespace zentrova {

std::unique_ptr<FileByteSink> FileByteSink::create(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return nullptr;
    std::setvbuf(file, nullptr, _IONBF, 0);
    return std::unique_ptr<FileByteSink>(new FileByteSink(file));
}

FileByteSink::~FileByteSink() {
    close();
}

bool FileByteSink::write(const uint8_t* data, size_t size) {
    if (file_ == nullptr) return false;
    // Any short count, such as one from a full disk, makes the write fail.
    return std::fwrite(data, 1, size, file_) == size;
}

bool FileByteSink::close() {
    if (file_ == nullptr) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

}  // namespace zentrova
