/*
 * Reads a file most significant bit first from a buffer that one fread fills on each refill.
 * byte_pos_ and bit_pos_ mark the position within the valid_ bytes, and bits_read_ counts the bits
 * consumed. Every read, skip and search calls refill when the buffer runs dry. A refill that gets
 * no bytes sets end_, and also sets read_error_ when ferror reports a failure. seek_sync searches
 * for a start code, and it can jump over stretches of bytes that contain no 0x01.
 */
#include "mux/mux_bit_reader.h"

#include <cstring>

#include "common/text_format.h"

namespace zentrova {

bool MuxBitReader::open(const std::string& path, Reporter& reporter) {
    close();
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        reporter.error(strprintf("Unable to open file %s for reading.", path.c_str()));
        return false;
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);  // our buffer is the only one
    // An empty file fails here, because refill returns false when it reads zero bytes.
    if (!refill()) {
        reporter.error(strprintf("Unable to read from file %s.", path.c_str()));
        close();
        return false;
    }
    return true;
}

void MuxBitReader::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    valid_ = 0;
    byte_pos_ = 0;
    bit_pos_ = 0;
    bits_read_ = 0;
    end_ = false;
    read_error_ = false;
}

bool MuxBitReader::refill() {
    if (file_ == nullptr) return false;
    // fread may return fewer bytes than the buffer holds, so valid_, not the buffer size, bounds
    // every later read.
    valid_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    byte_pos_ = 0;
    bit_pos_ = 0;
    if (valid_ == 0) {
        if (std::ferror(file_)) read_error_ = true;
        end_ = true;
        return false;
    }
    return true;
}

bool MuxBitReader::next_byte(uint8_t& byte) {
    // Reads the whole byte at byte_pos_ and ignores bit_pos_, so callers must be byte-aligned
    // first, as seek_sync is.
    if (byte_pos_ >= valid_ && !refill()) return false;
    byte = buffer_[byte_pos_++];
    bits_read_ += 8;
    return true;
}

uint32_t MuxBitReader::read_bits(int count) {
    uint32_t value = 0;
    while (count > 0) {
        if (byte_pos_ >= valid_ && !refill()) {
            // Missing bits read as zero.
            return count >= 32 ? 0 : value << count;
        }
        const int available = 8 - bit_pos_;
        const int take = count < available ? count : available;
        // With bit_pos_ 3 and count 4, available is 5 and take is 4. The byte is shifted right by
        // 1 and masked with 0xF, which yields its bits 3 to 6 counted from the top.
        const uint32_t bits =
            (static_cast<uint32_t>(buffer_[byte_pos_]) >> (available - take)) & ((1u << take) - 1);
        value = (take == 32 ? 0 : value << take) | bits;
        bit_pos_ += take;
        bits_read_ += static_cast<uint64_t>(take);
        count -= take;
        if (bit_pos_ == 8) {
            bit_pos_ = 0;
            ++byte_pos_;
        }
    }
    return value;
}

void MuxBitReader::skip_bits(uint64_t count) {
    // Aligns bit by bit first so the rest splits into whole bytes plus a tail. It stops as soon as
    // the end is reached.
    while (count > 0 && bit_pos_ != 0) {
        read_bits(1);
        --count;
        if (end_) return;
    }
    skip_bytes(count / 8);
    if (!end_) read_bits(static_cast<int>(count % 8));
}

void MuxBitReader::skip_bytes(uint64_t count) {
    if (bit_pos_ != 0) read_bits(8 - bit_pos_);
    while (count > 0) {
        if (byte_pos_ >= valid_ && !refill()) return;
        // Skips by moving byte_pos_ within the buffer. Past the end it returns quietly, leaving
        // end_ set.
        const uint64_t in_buffer = valid_ - byte_pos_;
        const uint64_t step = count < in_buffer ? count : in_buffer;
        byte_pos_ += static_cast<size_t>(step);
        bits_read_ += step * 8;
        count -= step;
    }
}

bool MuxBitReader::seek_sync(uint32_t code, int bits) {
    if (bit_pos_ != 0) read_bits(8 - bit_pos_);
    // For example, bits 24 gives the mask 0xFFFFFF, so only the last three bytes are compared with
    // code.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    uint32_t window = 0;
    for (int i = 0; i < bits / 8; ++i) {
        uint8_t byte = 0;
        if (!next_byte(byte)) return false;
        window = (window << 8) | byte;
    }
    // A start code prefix 00 00 01 or a whole start code 00 00 01 xx.
    const bool start_code = (bits == 24 && code == 1) || (bits == 32 && (code >> 8) == 1);
    while ((window & mask) != code) {
        if (byte_pos_ >= valid_ && !refill()) return false;
        if (start_code) {
            skip_to_start_code_prefix(window);
            // If the skip used up the whole buffer, the loop goes round to refill before reading
            // another byte.
            if (byte_pos_ >= valid_) continue;  // the whole buffer passed over
        }
        window = (window << 8) | buffer_[byte_pos_++];
        bits_read_ += 8;
    }
    return true;
}

void MuxBitReader::skip_to_start_code_prefix(uint32_t& window) {
    // Unless the byte just read is 0x01, a prefix 00 00 01 not yet seen ends at the next 0x01
    // byte of the buffer, so the bytes before the two zeros that would precede it can be
    // passed over unchecked; with no 0x01 left, the whole buffer can. The window then holds
    // the four bytes passed last.
    if ((window & 0xFF) == 0x01) return;  // the next byte may complete a code
    const uint8_t* base = buffer_.data();
    const void* one = std::memchr(base + byte_pos_, 1, valid_ - byte_pos_);
    const size_t next =
        one != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(one) - base) : valid_ + 2;
    // If the next 0x01 is at index 100 and byte_pos_ is 10, the skip lands on 98 and the window is
    // rebuilt from bytes 94 to 97. A skip shorter than four bytes would leave older bytes in the
    // window, so it is not taken. With no 0x01, next is valid_ + 2, so the whole buffer is passed.
    if (next < byte_pos_ + 2 + 4 || next - 2 < 4) return;
    const size_t skip_to = next - 2;
    bits_read_ += 8 * static_cast<uint64_t>(skip_to - byte_pos_);
    byte_pos_ = skip_to;
    const uint8_t* last = base + skip_to - 4;
    window = static_cast<uint32_t>(last[0]) << 24 | static_cast<uint32_t>(last[1]) << 16 |
             static_cast<uint32_t>(last[2]) << 8 | last[3];
}

bool MuxBitReader::check_marker(uint32_t expected, Reporter& reporter) {
    // The offset is taken before the read, so the error names the position of the marker bit
    // itself.
    const uint64_t offset = bits_read_;
    if (read_bit() != expected) {
        reporter.error(
            strprintf("Error in MPEG stream at offset (bits) %.0f: supposed marker bit not found.",
                      static_cast<double>(offset)));
        return false;
    }
    return true;
}

}  // namespace zentrova
