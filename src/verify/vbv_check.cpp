/*
 * Replays the video buffering verifier from the video stream alone and returns three checks in a
 * fixed order: buffer, delay, rate. check_video_buffer reads the rate and buffer size from the
 * first sequence header, then chooses a mode by the first picture's vbv_delay. A stated delay
 * sends the stream to check_constant_rate, which derives each decoding time from arrival at the
 * stated rate plus the delay. 0xFFFF sends it to check_variable_rate, which relies on the shared
 * replay and window helpers. Failing checks are filled through fail_at with the picture's offset
 * and index.
 */
#include "verify/vbv_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "verify/vbv_replay.h"

namespace zentrova {

namespace {

// 0xFFFF in vbv_delay marks a variable-rate picture, and an MPEG-1 bit_rate_value of 0x3FFFF marks
// a variable rate without a stated peak. kTick is one 90 kHz clock tick in seconds.
constexpr uint32_t kVariableDelay = 0xFFFF;
constexpr uint64_t kMpeg1VariableRate = 0x3FFFF;
constexpr double kTick = 1.0 / 90000.0;

std::string kbit(double bits_per_second) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kbit/s", bits_per_second / 1000.0);
    return text;
}

// Unlike a first-failure guard, this overwrites the check, so callers test passed before calling
// it.
void fail_at(VerifyCheck& check, const ScannedPicture& picture, size_t index, std::string text) {
    check.passed = false;
    check.position = static_cast<int64_t>(picture.offset);
    check.where = "picture " + std::to_string(index);
    check.detail = std::move(text);
}

// The time from one picture's decoding to the next: a frame period, half of one after a
// field picture, longer after a picture that repeats a field.
bool interval_fits(const ScannedPicture& before, bool progressive_sequence, double interval,
                   double period) {
    // Example at 25 fps, where a period is 3600 ticks: after a frame picture without repeat, the
    // next decode must come 3598 to 3602 ticks later. After an interlaced frame picture with
    // repeat_first_field, 5400 is expected, and 1800 or 3600 are also accepted from the extra
    // list.
    std::vector<double> allowed;
    if (before.picture_structure != 3)
        allowed = {period / 2};
    else if (!before.repeat_first_field)
        allowed = {period};
    else if (progressive_sequence)
        allowed = {2 * period, 3 * period};
    else
        allowed = {1.5 * period};
    // Other orders of fields in the pictures shown meanwhile move a decoding time by half
    // a period either way.
    if (before.repeat_first_field || before.picture_structure != 3)
        allowed.insert(allowed.end(), {period / 2, period, 1.5 * period});
    // Each allowed interval is matched within two ticks either way.
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](double a) { return std::abs(interval - a) <= 2 * kTick; });
}

void check_constant_rate(const VideoScan& scan, double rate, double buffer_bits, double period,
                         VerifyCheck& buffer, VerifyCheck& delay, VerifyCheck& average) {
    const auto& pictures = scan.pictures;
    // total_bits caps the arrival clock: once the whole stream has arrived, nothing more enters
    // the buffer.
    const double total_bits = 8.0 * static_cast<double>(scan.size);
    double lowest_margin = buffer_bits;
    std::vector<double> decode(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const ScannedPicture& p = pictures[i];
        if (p.vbv_delay == kVariableDelay) {
            if (delay.passed)
                fail_at(delay, p, i, "vbv_delay 0xFFFF in a stream whose first picture has one");
            // A picture without a stated delay gets the previous decoding time plus one period, so
            // later intervals still have a base; a first such picture gets 0.
            decode[i] = i > 0 ? decode[i - 1] + period : 0;
            continue;
        }
        // The delay counts from the arrival of the byte after the picture start code, offset + 4,
        // at the stated rate. At 1,152,000 bit/s, a picture at offset 96 starts its delay at 800
        // bits / rate, about 0.69 ms, and a vbv_delay of 9000 ticks adds 100 ms.
        decode[i] = 8.0 * static_cast<double>(p.offset + 4) / rate + p.vbv_delay * kTick;
        const double complete = 8.0 * static_cast<double>(p.unit_end) / rate;
        // Underflow means the picture's last byte arrives after its decoding time, with two ticks
        // of tolerance.
        if (buffer.passed && complete > decode[i] + 2 * kTick)
            fail_at(buffer, p, i,
                    "underflow: the picture is complete " +
                        std::to_string(std::lround((complete - decode[i]) * 1000)) +
                        " ms after its decoding time");
        // Bits in the buffer at decoding time are everything that has arrived by then, less
        // everything before this picture's unit, so the picture itself is included.
        const double fullness =
            std::min(decode[i] * rate, total_bits) - 8.0 * static_cast<double>(p.unit_begin);
        lowest_margin = std::min(lowest_margin, buffer_bits - fullness);
        // Overflow tolerates one tick's worth of data above the buffer size.
        if (buffer.passed && fullness > buffer_bits + rate * kTick)
            fail_at(buffer, p, i,
                    "overflow: " + std::to_string(std::llround(fullness)) +
                        " bits in a buffer of " + std::to_string(std::llround(buffer_bits)));
        // Intervals are judged only between two pictures that both state a delay, using the first
        // sequence's progressive flag.
        if (delay.passed && i > 0 && pictures[i - 1].vbv_delay != kVariableDelay &&
            !interval_fits(pictures[i - 1], scan.sequences.front().progressive_sequence,
                           decode[i] - decode[i - 1], period))
            fail_at(delay, p, i,
                    "decoded " + std::to_string(std::lround((decode[i] - decode[i - 1]) * 90000)) +
                        " ticks after the picture before, a period is " +
                        std::to_string(std::lround(period * 90000)));
    }
    if (buffer.passed)
        buffer.detail = "constant rate " + kbit(rate) + ", buffer " +
                        std::to_string(std::llround(buffer_bits)) + " bits, " +
                        std::to_string(pictures.size()) + " pictures";
    if (delay.passed) delay.detail = "decoding times follow the picture periods";
    // Over the whole stream a constant rate strays from the stated one by one buffer at most.
    if (pictures.size() >= 2) {
        const double span = decode.back() - decode.front();
        const double bits =
            8.0 * static_cast<double>(pictures.back().unit_begin - pictures.front().unit_begin);
        const double measured = span > 0 ? bits / span : 0;
        average.detail = "average " + kbit(measured) + ", stated " + kbit(rate);
        // A zero or negative span fails with no position.
        if (span <= 0 || std::abs(bits - rate * span) > buffer_bits) {
            average.passed = false;
            average.where = "whole stream";
        }
    }
}

void check_variable_rate(const VideoScan& scan, double rate, double buffer_bits, double fps,
                         VerifyCheck& buffer, VerifyCheck& delay, VerifyCheck& peak) {
    const auto& pictures = scan.pictures;
    // Every picture must carry 0xFFFF; the loop stops at the first one that does not.
    for (size_t i = 0; i < pictures.size() && delay.passed; ++i)
        if (pictures[i].vbv_delay != kVariableDelay)
            fail_at(delay, pictures[i], i, "a stated vbv_delay in a variable-rate stream");
    if (delay.passed) delay.detail = "0xFFFF on every picture (variable rate)";
    std::vector<uint64_t> bits;
    bits.reserve(pictures.size());
    for (const ScannedPicture& p : pictures) bits.push_back(8 * (p.unit_end - p.unit_begin));
    // Sizes are the picture units' byte lengths in bits. The replay removes them one period apart
    // from a buffer that starts seven eighths full.
    const BufferReplay replay = replay_variable_rate_buffer(bits, rate, buffer_bits, fps);
    if (replay.first_underflow >= 0) {
        const auto i = static_cast<size_t>(replay.first_underflow);
        fail_at(buffer, pictures[i], i,
                "underflow: the picture is not complete when it is decoded (" +
                    std::to_string(replay.underflows) + " pictures in all)");
    } else {
        buffer.detail = "variable rate up to " + kbit(rate) + ", buffer " +
                        std::to_string(std::llround(buffer_bits)) + " bits, " +
                        std::to_string(pictures.size()) + " pictures";
    }
    // The window is round(fps) pictures, e.g. 30 at 29.97.
    const int window = std::max(1, static_cast<int>(std::lround(fps)));
    const uint64_t most = peak_window_bits(bits, window);
    peak.detail = "peak second " + kbit(static_cast<double>(most)) + ", stated " + kbit(rate);
    // Filling at the stated rate, a second can take one buffer more than the rate brings.
    const double allowed = rate + buffer_bits;
    if (static_cast<double>(most) > allowed) {
        // The search below walks the same non-overlapping windows as peak_window_bits, so it
        // reaches the window whose sum exceeded the limit and reports that window's first picture.
        peak.passed = false;
        // The first window above the stated rate.
        for (size_t start = 0; start + static_cast<size_t>(window) <= bits.size();
             start += static_cast<size_t>(window)) {
            uint64_t sum = 0;
            for (size_t p = start; p < start + static_cast<size_t>(window); ++p) sum += bits[p];
            if (static_cast<double>(sum) > allowed) {
                peak.position = static_cast<int64_t>(pictures[start].offset);
                peak.where = "picture " + std::to_string(start);
                break;
            }
        }
    }
}

}  // namespace

std::vector<VerifyCheck> check_video_buffer(const VideoScan& scan) {
    VerifyCheck buffer{"VBV buffer", true, {}, -1, {}};
    VerifyCheck delay{"vbv_delay", true, {}, -1, {}};
    VerifyCheck rate_check{"Video rate", true, {}, -1, {}};
    // All three checks fail together when there is nothing to replay; every path returns the same
    // three checks in the same order.
    if (scan.sequences.empty() || scan.pictures.empty()) {
        buffer.passed = delay.passed = rate_check.passed = false;
        buffer.detail = delay.detail = rate_check.detail = "no sequence header or no pictures";
        return {buffer, delay, rate_check};
    }
    const ScannedSequence& q = scan.sequences.front();
    const double fps = frame_rate_for_code(q.frame_rate_code);
    const double rate = static_cast<double>(q.bit_rate_value) * 400.0;
    // vbv_buffer_size_value counts 16384-bit units, and bit_rate_value counts 400 bit/s units.
    const double buffer_bits = static_cast<double>(q.vbv_buffer_size_value) * 16384.0;
    // A zero rate, a zero buffer size or an unknown frame rate fails only the buffer check; the
    // other two stay passed with no detail.
    if (fps <= 0 || q.bit_rate_value == 0 || buffer_bits <= 0) {
        buffer.passed = false;
        buffer.position = static_cast<int64_t>(q.offset);
        buffer.where = "sequence header";
        buffer.detail = "no frame rate, bit rate or buffer size to replay with";
        return {buffer, delay, rate_check};
    }
    // Such a stream is not replayed, and all three checks pass with a note.
    if (!q.mpeg2 && q.bit_rate_value == kMpeg1VariableRate) {
        buffer.detail = "variable rate without a stated peak: not replayed";
        delay.detail = rate_check.detail = "not checked";
        return {buffer, delay, rate_check};
    }
    // The first picture decides the mode; whether later pictures agree is checked by the delay
    // check.
    if (scan.pictures.front().vbv_delay == kVariableDelay)
        check_variable_rate(scan, rate, buffer_bits, fps, buffer, delay, rate_check);
    else
        check_constant_rate(scan, rate, buffer_bits, 1.0 / fps, buffer, delay, rate_check);
    return {buffer, delay, rate_check};
}

}  // namespace zentrova
