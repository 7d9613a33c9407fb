#pragma once

// Where the bit writer's bytes go: the video stream file, or memory in tests.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zentrova {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes all `size` bytes; false when fewer reached their destination (full disk, I/O
    // error).
    virtual bool write(const uint8_t* data, size_t size) = 0;
    // Completes the output; false when pending bytes could not be stored.
    virtual bool close() = 0;
};

// A file opened for writing raw bytes (created or truncated). Unbuffered: every write the
// bit writer makes goes straight to the file, so a failure shows at the write that caused it.
class FileByteSink final : public ByteSink {
  public:
    // nullptr when the file cannot be opened.
    static std::unique_ptr<FileByteSink> create(const std::string& path);
    ~FileByteSink() override;
    FileByteSink(const FileByteSink&) = delete;
    FileByteSink& operator=(const FileByteSink&) = delete;

    bool write(const uint8_t* data, size_t size) override;
    bool close() override;

  private:
    explicit FileByteSink(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

}  // namespace zentrova
