#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::avi {

// Positional reads over a file or a memory block. read_at is safe to call from several
// threads at once (the frame reader and the PCM reader may run on different workers).
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `count` bytes at `offset`; false when they are not all there.
    virtual bool read_at(uint64_t offset, void* dst, size_t count) = 0;
};

// Reads with pread: one system call per read, no shared file position, so no lock.
class FileByteSource final : public ByteSource {
  public:
    // Null when the file cannot be opened; `error` then says why.
    static std::unique_ptr<FileByteSource> open(const std::string& path, std::string& error);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, void* dst, size_t count) override;

  private:
    FileByteSource() = default;

    int fd_ = -1;
    uint64_t size_ = 0;
};

class MemoryByteSource final : public ByteSource {
  public:
    explicit MemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read_at(uint64_t offset, void* dst, size_t count) override;

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace zentrova::avi
