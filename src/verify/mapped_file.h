#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zentrova {

// A whole file mapped read-only into memory, so a disc-sized stream is read without a copy.
class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False with `error` set when the file cannot be opened or mapped.
    bool open(const std::string& path, std::string& error);
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zentrova
