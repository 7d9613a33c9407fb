#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zentrova::audio {

// Writes a bit stream, most significant bit first, into a file through a byte buffer.
// Every write to the file is checked: after the first failure the writer stops writing,
// remembers the failure and reports it through failed() and close().
class AudioBitWriter {
  public:
    AudioBitWriter() = default;
    ~AudioBitWriter();
    AudioBitWriter(const AudioBitWriter&) = delete;
    AudioBitWriter& operator=(const AudioBitWriter&) = delete;

    // Creates (truncates) the file; false when it cannot be created.
    bool open(const std::string& path, std::size_t buffer_size = 4096);
    // Writes the low `width` bits of value (width 0..56).
    void put(uint64_t value, int width) {
        if (width <= 0) return;
        pending_ = (pending_ << width) | (value & ((uint64_t{1} << width) - 1));
        pending_count_ += width;
        bits_written_ += static_cast<uint64_t>(width);
        if (pending_count_ >= 8) emit_whole_bytes();
    }
    void put_bit(int bit);
    // Writes count whole bytes, the same as put(byte, 8) for each.
    void put_bytes(const uint8_t* bytes, std::size_t count);
    // Writes every buffered byte and the byte being filled (also when it holds no bits yet),
    // then closes the file.
    // False when any write or the close failed.
    bool close();

    bool is_open() const { return file_ != nullptr; }
    bool failed() const { return failed_; }
    uint64_t bits_written() const { return bits_written_; }

  private:
    // Moves the whole bytes of the (at most 63) pending bits into the buffer with one
    // 8-byte store; the buffer keeps 8 bytes of room past its nominal size for it.
    void emit_whole_bytes() {
        const uint64_t top = pending_ << (64 - pending_count_);
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(top >> (56 - 8 * i));
        std::memcpy(buffer_.data() + used_, bytes, 8);
        used_ += static_cast<std::size_t>(pending_count_ >> 3);
        pending_count_ &= 7;
        if (used_ >= capacity_) flush_buffer();
    }
    void flush_buffer();

    std::FILE* file_ = nullptr;
    std::vector<uint8_t> buffer_;
    std::size_t capacity_ = 0;  // bytes buffered before a write to the file
    std::size_t used_ = 0;      // whole bytes in buffer_
    uint64_t pending_ = 0;      // bits not yet in the buffer, right-aligned
    int pending_count_ = 0;     // how many (below 8 between calls)
    uint64_t bits_written_ = 0;
    bool failed_ = false;
};

}  // namespace zentrova::audio
