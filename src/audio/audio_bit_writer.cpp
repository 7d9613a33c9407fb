#include "audio/audio_bit_writer.h"

namespace zentrova::audio {

AudioBitWriter::~AudioBitWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool AudioBitWriter::open(const std::string& path, std::size_t buffer_size) {
    if (file_ != nullptr) close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return false;
    // Our own buffer is the only one, so a failed write shows at the write that failed.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.assign(buffer_size == 0 ? 1 : buffer_size, 0);
    used_ = 0;
    pending_ = 0;
    pending_count_ = 0;
    bits_written_ = 0;
    failed_ = false;
    return true;
}

void AudioBitWriter::flush_buffer() {
    if (used_ == 0) return;
    if (!failed_ && std::fwrite(buffer_.data(), 1, used_, file_) != used_) failed_ = true;
    used_ = 0;
}

void AudioBitWriter::put_bit(int bit) {
    put(static_cast<uint32_t>(bit & 1), 1);
}

void AudioBitWriter::put(uint64_t value, int width) {
    if (width <= 0) return;
    const uint64_t mask = (uint64_t{1} << width) - 1;
    pending_ = (pending_ << width) | (value & mask);
    pending_count_ += width;
    bits_written_ += static_cast<uint64_t>(width);
    while (pending_count_ >= 8) {
        pending_count_ -= 8;
        buffer_[used_++] = static_cast<uint8_t>(pending_ >> pending_count_);
        if (used_ == buffer_.size()) flush_buffer();
    }
}

bool AudioBitWriter::close() {
    if (file_ == nullptr) return !failed_;
    // The byte being filled always goes out, even when no bit of it is used yet; streams
    // therefore end with one zero byte after their last (byte-aligned) frame.
    buffer_[used_++] = static_cast<uint8_t>(pending_ << (8 - pending_count_));
    pending_ = 0;
    pending_count_ = 0;
    flush_buffer();
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

}  // namespace zentrova::audio
