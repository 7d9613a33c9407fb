#pragma once

// The bit writer of the video elementary stream: bits are gathered most significant first in
// a 32-bit accumulator, complete words in a 128 KiB buffer, and the buffer goes to the
// stream's ByteSink in one write whenever it fills (and once more at the end).
//
// Write failures: the first failed write is reported through Reporter::error as
// "Unable to write to video stream" and makes the writer `failed()`. From then on the writer
// keeps counting bits but writes nothing more, so the encoder can finish its current step and
// must check failed() (at least once per picture and at the end) and fail the stage: a full
// disk never leaves a silently truncated stream behind a successful stage.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/reporter.h"
#include "video/core/byte_sink.h"

namespace zentrova {

class BitWriter {
  public:
    static constexpr int kBufferWords = 32768;  // 128 KiB

    explicit BitWriter(Reporter& reporter);

    // Starts a new stream into `sink`: empty accumulator and buffer, bit count 0, not failed.
    void init(std::unique_ptr<ByteSink> sink);

    // Appends the low n bits of value (0 <= n <= 32), most significant first. Higher bits
    // are ignored, so negative numbers and wider values may be passed as they are.
    void put_bits(uint32_t value, int n) {
        if (n < free_bits_) {
            free_bits_ -= n;
            // 64-bit shift: n = 0 on an empty accumulator shifts by 32.
            accumulator_ |= static_cast<uint32_t>(uint64_t{value & low_mask(n)} << free_bits_);
            return;
        }
        const int k = n - free_bits_;  // bits left over for the next word, 0..31
        accumulator_ |= (value >> k) & low_mask(free_bits_);
        emit_word(accumulator_);
        accumulator_ = k == 0 ? 0 : (value & low_mask(k)) << (32 - k);
        free_bits_ = 32 - k;
    }

    // Appends zero bits up to the next byte boundary (nothing when already aligned).
    void align_bits() { put_bits(0, free_bits_ % 8); }

    // Bits appended since init().
    uint64_t bit_count() const { return 8 * byte_count_ + 32 - static_cast<uint64_t>(free_bits_); }

    // Completes the last word with zero bits (the stream length is a multiple of 4 bytes),
    // writes the buffered words and closes the sink. Returns false if any write of this
    // stream failed. The writer is then ready for the next init().
    bool flush_and_close();

    bool failed() const { return failed_; }

  private:
    // 2^n - 1 for n = 0..32.
    static constexpr uint32_t low_mask(int n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

    void emit_word(uint32_t word) {
        uint8_t* p = buffer_.data() + 4 * word_index_;
        p[0] = static_cast<uint8_t>(word >> 24);
        p[1] = static_cast<uint8_t>(word >> 16);
        p[2] = static_cast<uint8_t>(word >> 8);
        p[3] = static_cast<uint8_t>(word);
        byte_count_ += 4;
        if (++word_index_ == kBufferWords) write_buffer();
    }

    // Writes word_index_ words to the sink and empties the buffer.
    void write_buffer();
    void fail();

    Reporter& reporter_;
    std::unique_ptr<ByteSink> sink_;
    std::vector<uint8_t> buffer_;
    uint32_t accumulator_ = 0;
    int free_bits_ = 32;
    int word_index_ = 0;
    uint64_t byte_count_ = 0;
    bool failed_ = false;
};

}  // namespace zentrova
