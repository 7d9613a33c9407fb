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
    current_ = 0;
    bit_count_ = 0;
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
    current_ = (current_ << 1) | static_cast<uint32_t>(bit & 1);
    ++bits_written_;
    if (++bit_count_ == 8) {
        buffer_[used_++] = static_cast<uint8_t>(current_);
        current_ = 0;
        bit_count_ = 0;
        if (used_ == buffer_.size()) flush_buffer();
    }
}

void AudioBitWriter::put(uint32_t value, int width) {
    // Fill the current byte a few bits at a time rather than bit by bit.
    while (width > 0) {
        const int room = 8 - bit_count_;
        const int take = width < room ? width : room;
        const uint32_t bits = (value >> (width - take)) & ((1u << take) - 1u);
        current_ = (current_ << take) | bits;
        bit_count_ += take;
        width -= take;
        bits_written_ += static_cast<uint64_t>(take);
        if (bit_count_ == 8) {
            buffer_[used_++] = static_cast<uint8_t>(current_);
            current_ = 0;
            bit_count_ = 0;
            if (used_ == buffer_.size()) flush_buffer();
        }
    }
}

bool AudioBitWriter::close() {
    if (file_ == nullptr) return !failed_;
    // The byte being filled always goes out, even when no bit of it is used yet; streams
    // therefore end with one zero byte after their last (byte-aligned) frame.
    buffer_[used_++] = static_cast<uint8_t>(current_ << (8 - bit_count_));
    current_ = 0;
    bit_count_ = 0;
    flush_buffer();
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

}  // namespace zentrova::audio
