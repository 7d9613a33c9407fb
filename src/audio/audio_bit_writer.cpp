#include "audio/audio_bit_writer.h"

#include <algorithm>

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
    capacity_ = buffer_size == 0 ? 1 : buffer_size;
    buffer_.assign(capacity_ + 8, 0);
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

void AudioBitWriter::put_bytes(const uint8_t* bytes, std::size_t count) {
    if (pending_count_ != 0) {
        for (std::size_t i = 0; i < count; ++i) put(bytes[i], 8);
        return;
    }
    if (capacity_ == 0) {  // never opened
        failed_ = true;
        return;
    }
    bits_written_ += 8 * static_cast<uint64_t>(count);
    while (count > 0) {
        const std::size_t n = std::min(count, capacity_ - used_);
        std::memcpy(buffer_.data() + used_, bytes, n);
        used_ += n;
        bytes += n;
        count -= n;
        if (used_ >= capacity_) flush_buffer();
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
