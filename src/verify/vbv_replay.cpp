/*
 * Shared helpers for the buffer checks. picture_sizes_in_bits cuts a video elementary stream into
 * per-picture sizes, and stated_rate reads the rate and buffer size from the first sequence
 * header. Two replays run a buffer model that removes one picture per period, starting seven
 * eighths full, and peak_window_bits finds the busiest run of pictures.
 */
#include "verify/vbv_replay.h"

#include <algorithm>
#include <cmath>
#include "common/start_codes.h"

namespace zentrova {

namespace {}  // namespace

std::vector<uint64_t> picture_sizes_in_bits(std::span<const uint8_t> s) {
    std::vector<uint64_t> starts;
    bool headers_pending = false;  // a sequence or GOP header already opened the next picture
    size_t end = s.size();
    // The scan stops at the first sequence end code, which also ends the last picture; i += 3
    // skips the rest of a matched start code.
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        const uint8_t code = s[i + 3];
        if (code == kSequenceEndCode) {
            end = i;
            break;
        }
        // A sequence or GOP header begins the next picture's unit, and the picture start code that
        // follows adds no second start. Example: a sequence header at 0, GOP at 12, picture at 20,
        // picture at 500 and end code at 900 give starts {0, 500} and sizes {4000, 3200} bits.
        if (code == kSequenceHeaderCode || code == kGroupStartCode) {
            if (!headers_pending) starts.push_back(i);
            headers_pending = true;
        } else if (code == kPictureStartCode) {
            if (!headers_pending) starts.push_back(i);
            headers_pending = false;
        }
        i += 3;
    }
    if (headers_pending && !starts.empty()) starts.pop_back();  // headers without a picture
    std::vector<uint64_t> bits;
    if (starts.empty()) return bits;
    // Any bytes before the first start belong to the first picture.
    starts.front() = 0;
    for (size_t p = 0; p < starts.size(); ++p) {
        const size_t next = p + 1 < starts.size() ? starts[p + 1] : end;
        bits.push_back(8 * static_cast<uint64_t>(next - starts[p]));
    }
    return bits;
}

StatedRate stated_rate(std::span<const uint8_t> s) {
    StatedRate r;
    for (size_t i = 0; i + 12 <= s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1 || s[i + 3] != kSequenceHeaderCode)
            continue;
        // bit_rate_value takes 18 bits: all of byte 8, all of byte 9 and the top two bits of byte
        // 10. The buffer size takes the low five bits of byte 10 and the top five of byte 11.
        r.bit_rate_value =
            (static_cast<uint64_t>(s[i + 8]) << 10) | (s[i + 9] << 2) | (s[i + 10] >> 6);
        r.vbv_buffer_size_value = ((s[i + 10] & 0x1Fu) << 5) | (s[i + 11] >> 3);
        r.found = true;
        // A sequence extension right after the header (MPEG-2) adds the high bits.
        for (size_t j = i + 12; j + 10 <= s.size(); ++j) {
            // Only the first start code after the header is examined; if it is not a sequence
            // extension, the loop ends without changing the values.
            if (s[j] != 0 || s[j + 1] != 0 || s[j + 2] != 1) continue;
            if (s[j + 3] == kExtensionStartCode && (s[j + 4] >> 4) == 1) {
                // bit_rate_extension: 12 bits after 4 + 8 + 1 + 2 + 2 + 2 bits of the extension.
                const uint64_t ext = ((s[j + 6] & 0x1Fu) << 7) | (s[j + 7] >> 1);
                r.bit_rate_value |= ext << 18;
                // Extension bits sit above the header's 18 rate bits and 10 buffer-size bits.
                r.vbv_buffer_size_value |= static_cast<uint32_t>(s[j + 8]) << 10;
            }
            break;
        }
        // Only the first sequence header is read.
        break;
    }
    return r;
}

BufferReplay replay_variable_rate_buffer(const std::vector<uint64_t>& picture_bits, double rate,
                                         double buffer_bits, double frame_rate) {
    BufferReplay r;
    // floor keeps whole bits. Example: a 1,835,008-bit buffer starts at 1,605,632, and at 9.8
    // Mbit/s and 25 fps each period adds 392,000 bits, never raising fullness above the buffer
    // size.
    double fullness = std::floor(buffer_bits * 7.0 / 8.0);
    r.lowest_fullness = fullness;
    for (size_t i = 0; i < picture_bits.size(); ++i) {
        const double size = static_cast<double>(picture_bits[i]);
        // A picture larger than the current fullness counts as an underflow but is still removed,
        // so fullness can go negative and later pictures are judged from there.
        if (size > fullness) {
            ++r.underflows;
            if (r.first_underflow < 0) r.first_underflow = static_cast<int>(i);
        }
        fullness -= size;
        r.lowest_fullness = std::min(r.lowest_fullness, fullness);
        fullness = std::min(buffer_bits, fullness + rate / frame_rate);
    }
    return r;
}

ConstantRateReplay replay_constant_rate_buffer(const std::vector<uint64_t>& picture_bits,
                                               double rate, double buffer_bits, double frame_rate) {
    // Unlike the variable-rate replay, the fill is not capped, so fullness above the buffer before
    // a removal counts as an overflow.
    ConstantRateReplay r;
    double fullness = std::floor(buffer_bits * 7.0 / 8.0);
    r.lowest_fullness = r.highest_fullness = fullness;
    for (size_t i = 0; i < picture_bits.size(); ++i) {
        const double size = static_cast<double>(picture_bits[i]);
        r.highest_fullness = std::max(r.highest_fullness, fullness);
        if (fullness > buffer_bits) {
            ++r.overflows;
            if (r.first_overflow < 0) r.first_overflow = static_cast<int>(i);
        }
        if (size > fullness) {
            ++r.underflows;
            if (r.first_underflow < 0) r.first_underflow = static_cast<int>(i);
        }
        fullness -= size;
        r.lowest_fullness = std::min(r.lowest_fullness, fullness);
        fullness += rate / frame_rate;
    }
    return r;
}

uint64_t peak_window_bits(const std::vector<uint64_t>& picture_bits, int window_length) {
    uint64_t peak = 0;
    // Windows do not overlap, and a trailing partial window is ignored: sizes {100, 200, 300, 400,
    // 500} with window 2 give sums 300 and 700, so the result is 700. With fewer sizes than one
    // window the result is 0, and a window length below 1 is treated as 1.
    const size_t w = static_cast<size_t>(std::max(1, window_length));
    for (size_t start = 0; start + w <= picture_bits.size(); start += w) {
        uint64_t sum = 0;
        for (size_t p = start; p < start + w; ++p) sum += picture_bits[p];
        peak = std::max(peak, sum);
    }
    return peak;
}

}  // namespace zentrova
