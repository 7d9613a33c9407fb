#pragma once

// The bit writer of the video elementary stream: bits are gathered most significant first in
// a 64-bit accumulator, complete words in a 128 KiB buffer, and the buffer goes to the
// stream's ByteSink in one write whenever it fills (and once more at the end).
//
// Write failures: the first failed write is reported through Reporter::error as
// "Unable to write to video stream" and makes the writer `failed()`. From then on the writer
// keeps counting bits but writes nothing more, so the encoder can finish its current step and
// must check failed() (at least once per picture and at the end) and fail the stage: a full
// disk never leaves a silently truncated stream behind a successful stage.
//
// Going back: hold() keeps every word from then on in memory (the buffer grows instead of
// being written), so rewind() can return to the held point and code something again;
// release() lets the buffer be written again.

#include <cstdint>
#include <cstring>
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
        // The accumulator holds fewer than 32 pending bits, so 32 more always fit.
        accumulator_ = (accumulator_ << n) | (value & low_mask(n));
        pending_bits_ += n;
        if (pending_bits_ >= 32) {
            pending_bits_ -= 32;
            emit_word(static_cast<uint32_t>(accumulator_ >> pending_bits_));
        }
    }

    // Appends zero bits up to the next byte boundary (nothing when already aligned).
    void align_bits() { put_bits(0, (8 - pending_bits_ % 8) % 8); }

    // Bits appended since init().
    uint64_t bit_count() const { return 8 * byte_count_ + static_cast<uint64_t>(pending_bits_); }

    // Completes the last word with zero bits (the stream length is a multiple of 4 bytes),
    // writes the buffered words and closes the sink. Returns false if any write of this
    // stream failed. The writer is then ready for the next init().
    bool flush_and_close();

    bool failed() const { return failed_; }

    // A point of the stream the writer can return to while it holds.
    struct Mark {
        uint64_t byte_count = 0;
        int word_index = 0;
        uint64_t accumulator = 0;
        int pending_bits = 0;
    };
    // Nothing is written to the sink from now on until release(); the returned mark is the
    // current point.
    Mark hold();
    // Back to `mark` (taken by hold() or mark() while holding): later bits are forgotten.
    void rewind(const Mark& mark);
    // The current point; valid for rewind() while the hold lasts.
    Mark mark() const { return {byte_count_, word_index_, accumulator_, pending_bits_}; }
    // Ends the hold; a buffer that grew past its usual size is written at once.
    void release();

  private:
    // 2^n - 1 for n = 0..32.
    static constexpr uint32_t low_mask(int n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

    void emit_word(uint32_t word) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word)};
        std::memcpy(buffer_.data() + 4 * word_index_, bytes, 4);
        byte_count_ += 4;
        if (++word_index_ == capacity_words_) buffer_full();
    }

    // The buffer is full: written, or grown while the writer holds.
    void buffer_full();

    // Writes word_index_ words to the sink and empties the buffer.
    void write_buffer();
    void fail();

    Reporter& reporter_;
    std::unique_ptr<ByteSink> sink_;
    std::vector<uint8_t> buffer_;
    uint64_t accumulator_ = 0;  // the low pending_bits_ bits are not yet in the buffer
    int pending_bits_ = 0;
    int word_index_ = 0;
    int capacity_words_ = kBufferWords;
    uint64_t byte_count_ = 0;
    bool failed_ = false;
    bool holding_ = false;
};

}  // namespace zentrova
