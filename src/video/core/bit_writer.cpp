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
