#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/reporter.h"

namespace zentrova {

// Reads an elementary stream most significant bit first through a buffer of its own (64 KiB
// unless told otherwise: each refill is one read of the operating system).
// Reading past the end never fails hard: the missing bits read as zero and at_end()
// turns true, so a truncated stream ends a scan instead of crashing it.
class MuxBitReader {
  public:
    static constexpr size_t kDefaultBufferSize = 64 * 1024;

    explicit MuxBitReader(size_t buffer_size = kDefaultBufferSize) : buffer_(buffer_size) {}
    ~MuxBitReader() { close(); }
    MuxBitReader(const MuxBitReader&) = delete;
    MuxBitReader& operator=(const MuxBitReader&) = delete;

    // Opens the file and fills the first buffer. Reports "Unable to open file %s for
    // reading." or, for an empty file, "Unable to read from file %s.".
    bool open(const std::string& path, Reporter& reporter);
    void close();

    uint32_t read_bit() { return read_bits(1); }
    // Up to 32 bits.
    uint32_t read_bits(int count);
    // Skips whole bytes after aligning to the next byte boundary.
    void skip_bytes(uint64_t count);
    void skip_bits(uint64_t count);

    // Bits consumed so far (bits past the end of the file are not counted).
    uint64_t position() const { return bits_read_; }
    bool at_end() const { return end_; }
    // True when the operating system reported a read error (as opposed to the end).
    bool read_failed() const { return read_error_; }

    // Aligns to a byte boundary, reads `bits` bits (8..32, whole bytes), then reads one
    // more byte at a time until the last `bits` bits equal `code`. False at end of file.
    bool seek_sync(uint32_t code, int bits);

    // Reads one marker bit and reports "Error in MPEG stream at offset (bits) %.0f:
    // supposed marker bit not found." when it is not `expected`.
    bool check_marker(uint32_t expected, Reporter& reporter);

  private:
    bool refill();
    bool next_byte(uint8_t& byte);
    // Passes over buffered bytes that cannot be part of a start code prefix 00 00 01.
    void skip_to_start_code_prefix(uint32_t& window);

    std::FILE* file_ = nullptr;
    std::vector<uint8_t> buffer_;
    size_t valid_ = 0;
    size_t byte_pos_ = 0;
    int bit_pos_ = 0;  // bits already used of buffer_[byte_pos_]
    uint64_t bits_read_ = 0;
    bool end_ = false;
    bool read_error_ = false;
};

}  // namespace zentrova
