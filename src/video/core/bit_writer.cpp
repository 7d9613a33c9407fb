#include "video/core/bit_writer.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace zentrova {

BitWriter::BitWriter(Reporter& reporter) : reporter_(reporter), buffer_(4 * kBufferWords) {}

void BitWriter::init(std::unique_ptr<ByteSink> sink) {
    sink_ = std::move(sink);
    // The accumulator is cleared too: a stream that ended without flush_and_close (an
    // interrupted job) must not leak its last bits into the next stream.
    accumulator_ = 0;
    pending_bits_ = 0;
    word_index_ = 0;
    byte_count_ = 0;
    failed_ = false;
    holding_ = false;
    capacity_words_ = kBufferWords;
}

BitWriter::Mark BitWriter::hold() {
    holding_ = true;
    return mark();
}

void BitWriter::rewind(const Mark& mark) {
    byte_count_ = mark.byte_count;
    word_index_ = mark.word_index;
    accumulator_ = mark.accumulator;
    pending_bits_ = mark.pending_bits;
}

void BitWriter::release() {
    holding_ = false;
    capacity_words_ = kBufferWords;
    if (word_index_ >= kBufferWords) write_buffer();
}

void BitWriter::buffer_full() {
    if (!holding_) {
        write_buffer();
        return;
    }
    capacity_words_ *= 2;
    if (buffer_.size() < 4 * static_cast<size_t>(capacity_words_))
        buffer_.resize(4 * static_cast<size_t>(capacity_words_));
}

void BitWriter::fail() {
    if (failed_) return;
    failed_ = true;
    // The system's reason, when it gave one (a full disk, a file size limit).
    const int err = errno;
    std::string text = "Unable to write to video stream";
    if (err != 0) text += std::string(": ") + std::strerror(err);
    reporter_.error(text);
}

void BitWriter::write_buffer() {
    const size_t bytes = 4 * static_cast<size_t>(word_index_);
    word_index_ = 0;
    if (failed_ || bytes == 0) return;
    errno = 0;
    if (sink_ == nullptr || !sink_->write(buffer_.data(), bytes)) fail();
}

bool BitWriter::flush_and_close() {
    if (pending_bits_ != 0) put_bits(0, 32 - pending_bits_);
    write_buffer();
    if (sink_ != nullptr) {
        errno = 0;
        if (!sink_->close()) fail();
        sink_.reset();
    }
    return !failed_;
}

}  // namespace zentrova
