/*
 * Scans an audio elementary stream frame by frame and writes one record per frame, its length and
 * presentation time, to a units file, filling AudioStreamInfo with the header fields and counts
 * that the multiplexer needs later. scan_audio builds an AudioScanner whose run creates the units
 * file, opens the bit reader and hands over to the LPCM, MPEG audio or AC-3 scanner. Whether the
 * stream begins with twelve set bits decides between the last two. Each scanner sends its frames
 * through write_frame and keeps the end of the last whole frame in bits for stream_length. On any
 * failure scan_audio deletes the partial units file.
 */
#include "mux/audio_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/temp_name.h"
#include "common/text_format.h"
#include "mux/access_unit_file.h"
#include "mux/audio_frame_tables.h"
#include "mux/mux_bit_reader.h"
#include "mux/timecode.h"

namespace zentrova {
namespace {

// Keeps references to the caller's context, paths and info, so it must not outlive the scan_audio
// call that builds it.
class AudioScanner {
  public:
    AudioScanner(const MuxContext& context, const std::string& stream_path,
                 const std::string& units_path, AudioStreamInfo& info, double start_delay,
                 uint64_t file_size)
        : context_(context),
          stream_path_(stream_path),
          units_path_(units_path),
          info_(info),
          start_delay_(start_delay),
          file_size_(file_size) {}

    bool run(uint32_t& unit_count);

  private:
    bool scan_mpeg_audio();
    bool scan_ac3();
    bool scan_lpcm();
    bool write_frame(uint32_t length, uint32_t frame_index, double ticks_per_frame);
    void error(const char* format) {
        context_.reporter.error(strprintf(format, stream_path_.c_str()));
    }

    const MuxContext& context_;
    const std::string& stream_path_;
    const std::string& units_path_;
    AudioStreamInfo& info_;
    double start_delay_;
    uint64_t file_size_;

    MuxBitReader reader_;
    AccessUnitFile units_;
    uint64_t last_frame_end_ = 0;  // bits
    uint32_t records_written_ = 0;
};

// The units file is created before the stream is opened. Any failure returns at once and leaves
// the file for scan_audio to delete, and unit_count is set only on success.
bool AudioScanner::run(uint32_t& unit_count) {
    Reporter& reporter = context_.reporter;
    if (!units_.create(units_path_)) {
        reporter.error(
            strprintf("Unable to create temporary audio units file %s.", units_path_.c_str()));
        return false;
    }
    if (!reader_.open(stream_path_, reporter)) return false;
    bool ok = false;
    if (context_.lpcm_audio())
        ok = scan_lpcm();
    else
        ok = reader_.read_bits(12) == 0xFFFu ? scan_mpeg_audio() : scan_ac3();
    if (!ok) return false;
    // A read error during the scan is reported only here, after the scanner has returned.
    if (reader_.read_failed()) {
        error("Unable to read from file %s.");
        return false;
    }
    if (!units_.close()) {
        reporter.error(
            strprintf("Error writing to temporary audio units file %s.", units_path_.c_str()));
        return false;
    }
    // Rounds the bit position up to whole bytes: 8001 bits become 1001 bytes.
    info_.stream_length = (last_frame_end_ + 7) / 8;
    unit_count = records_written_;
    return true;
}

bool AudioScanner::write_frame(uint32_t length, uint32_t frame_index, double ticks_per_frame) {
    AudioAccessUnit unit;
    unit.length = length;
    // The time comes from the frame index times the frame duration, not from a running sum, so
    // rounding does not build up over a long stream.
    unit.pts =
        Timecode::from_ticks(frame_index * ticks_per_frame + start_delay_, context_.mpeg2_family());
    if (!units_.write(unit)) {
        context_.reporter.error(
            strprintf("Error writing to temporary audio units file %s.", units_path_.c_str()));
        return false;
    }
    ++records_written_;
    return true;
}

bool AudioScanner::scan_mpeg_audio() {
    Reporter& reporter = context_.reporter;
    // The ID bit is 1 for MPEG-1 audio; the low sampling rates of MPEG-2 are not taken.
    if (!reader_.check_marker(1, reporter)) return false;
    info_.sync_words = 1;
    const uint32_t layer_bits = reader_.read_bits(2);
    // Layer bits 3, 2 and 1 give Layers I, II and III. The reserved 0 stays 0 and is rejected
    // below.
    info_.layer = layer_bits == 0 ? 0 : 4 - layer_bits;
    info_.protection_bit = reader_.read_bit();
    info_.bitrate_index = reader_.read_bits(4);
    info_.sampling_frequency = reader_.read_bits(2);
    const uint32_t first_padding = reader_.read_bit();
    reader_.read_bit();  // private_bit
    info_.mode = reader_.read_bits(2);
    info_.mode_extension = reader_.read_bits(2);
    info_.copyright = reader_.read_bit();
    info_.original_home = reader_.read_bit();
    info_.emphasis = reader_.read_bits(2);

    const uint32_t kbps = mpeg_audio_bit_rate_kbps(info_.layer, info_.bitrate_index);
    const uint32_t sampling_rate = mpeg_audio_sampling_rate(info_.sampling_frequency);
    if (info_.layer == 0 || kbps == 0 || sampling_rate == 0 || reader_.at_end()) {
        // Free format, reserved codes or a cut header: no frame size can be derived.
        error("Unsupported MPEG audio frame header in file %s.");
        return false;
    }
    // Layer I counts 4-byte slots, Layers II and III bytes.
    const uint32_t slot_bytes = info_.layer == 1 ? 4 : 1;
    const uint64_t slots_per_frame = info_.layer == 1 ? 12 : 144;
    info_.frame_size =
        static_cast<uint32_t>(slots_per_frame * kbps * 1000 / sampling_rate) * slot_bytes;
    info_.frame_size_padded = info_.frame_size + slot_bytes;
    const double samples = info_.layer == 1 ? 384.0 : 1152.0;
    // Frame duration in ticks at 27000 per millisecond: 1152 samples at 48000 Hz last 24 ms, which
    // is 648000 ticks.
    const double ticks_per_frame = samples / (sampling_rate / 1000.0) * 27000.0;

    uint32_t frame_size = first_padding ? info_.frame_size_padded : info_.frame_size;
    if (first_padding)
        ++info_.frames_padded;
    else
        ++info_.frames_unpadded;
    if (!write_frame(frame_size, 0, ticks_per_frame)) return false;
    reporter.log("      Scanning audio...");

    // Progress is posted only when the whole percentage changes, and abort is polled only then.
    int last_progress = -1;
    for (uint32_t frame = 1;; ++frame) {
        // A file size of 0 turns progress off rather than dividing by it.
        if (file_size_ > 0) {
            const double bytes = static_cast<double>(reader_.position() / 8);
            const int percent =
                static_cast<int>(std::ceil(bytes / static_cast<double>(file_size_) * 100.0));
            if (percent != last_progress) {
                last_progress = percent;
                reporter.progress(percent);
                if (context_.abort_requested()) break;
            }
        }
        // The four header bytes were read already, so this skip lands on the next frame's first
        // byte.
        reader_.skip_bytes(frame_size - 4);
        if (reader_.at_end()) break;
        // Bit position after the last frame that the skip passed without reaching the end of the
        // file.
        last_frame_end_ = reader_.position();
        // A missing sync word or a header cut off by the end of the file ends the scan without
        // error, so trailing bytes are ignored.
        if (reader_.read_bits(12) != 0xFFFu || reader_.at_end()) break;
        // A later header whose ID bit is wrong fails the whole scan instead of ending it.
        if (!reader_.check_marker(1, reporter)) return false;
        ++info_.sync_words;
        reader_.skip_bits(9);  // layer, protection_bit, bitrate_index, sampling_frequency
        const uint32_t padding = reader_.read_bit();
        // Every frame is cut with the first header's sizes; only its padding bit counts.
        frame_size = padding ? info_.frame_size_padded : info_.frame_size;
        if (!write_frame(frame_size, frame, ticks_per_frame)) return false;
        if (padding)
            ++info_.frames_padded;
        else
            ++info_.frames_unpadded;
        reader_.skip_bits(9);  // private_bit, mode, mode_extension, copyright, original, emphasis
    }
    return true;
}

bool AudioScanner::scan_ac3() {
    Reporter& reporter = context_.reporter;
    if (!reader_.open(stream_path_, reporter)) return false;
    if (!reader_.seek_sync(0x0B77u, 16)) {
        reporter.error("Only MPEG and AC3 audio stream formats are supported.");
        return false;
    }
    info_.sync_words = 1;
    info_.layer = 0;
    // seek_sync leaves the reader just after the 16-bit sync word, so the frame begins two bytes
    // earlier. The multiplexer seeks the audio file to this offset.
    info_.first_frame_offset = reader_.position() / 8 - 2;
    reader_.skip_bits(16);  // crc1
    const uint32_t fscod = reader_.read_bits(2);
    const uint32_t first_code = reader_.read_bits(6);
    const uint32_t sampling_rate = ac3_sampling_rate(fscod);
    uint32_t frame_size = ac3_frame_bytes(fscod, first_code);
    if (sampling_rate == 0 || frame_size == 0 || reader_.at_end()) {
        error("Unsupported AC3 frame header in file %s.");
        return false;
    }
    info_.sampling_frequency = fscod;
    // For AC-3 this field holds the bit rate in kbit/s itself, not a table index.
    info_.bitrate_index = ac3_bit_rate_kbps(first_code);
    info_.frame_size = frame_size;
    info_.frame_size_padded = frame_size;
    ++info_.frames_unpadded;
    // 1536 samples per syncframe: 32 ms at 48000 Hz, which is 864000 ticks.
    const double ticks_per_frame = 1536.0 / (sampling_rate / 1000.0) * 27000.0;
    if (!write_frame(frame_size, 0, ticks_per_frame)) return false;

    for (uint32_t frame = 1;; ++frame) {
        // The sync word, crc1 and the two codes took five bytes, so this skip lands at the frame's
        // end.
        reader_.skip_bytes(frame_size - 5);
        if (reader_.at_end()) break;
        last_frame_end_ = reader_.position();
        // Finding no further sync word ends the scan without error.
        if (!reader_.seek_sync(0x0B77u, 16)) break;
        reader_.skip_bits(16 + 2);  // crc1; the first frame's fscod holds for all
        const uint32_t code = reader_.read_bits(6);
        frame_size = ac3_frame_bytes(fscod, code);
        // A reserved frame size code ends the stream like a missing sync word.
        if (frame_size == 0 || reader_.at_end()) break;
        ++info_.sync_words;
        ++info_.frames_unpadded;
        if (!write_frame(frame_size, frame, ticks_per_frame)) return false;
    }
    return true;
}

// LPCM has no headers: the stream is cut into frames of 1/600 s (80 sample frames), the
// last one possibly shorter; only whole sample frames count.
bool AudioScanner::scan_lpcm() {
    Reporter& reporter = context_.reporter;
    // Rounded down to whole sample frames. A trailing part smaller than one sample frame is never
    // sent.
    const uint64_t length = file_size_ / kLpcmBytesPerFrame * kLpcmBytesPerFrame;
    info_.lpcm = true;
    info_.layer = 0;
    info_.bitrate_index = kLpcmBitRateKbps;
    info_.sampling_frequency = kLpcmSampleRate;
    info_.mode = 0;  // stereo
    info_.frame_size = kLpcmAudioFrameBytes;
    info_.frame_size_padded = kLpcmAudioFrameBytes;
    reporter.log("      Scanning audio...");
    // One frame lasts 1/600 s, so its ticks are a six-hundredth of a second's.
    const double ticks_per_frame = kTicksPerSecond / 600.0;
    int last_progress = -1;
    uint32_t frame = 0;
    for (uint64_t at = 0; at < length; at += kLpcmAudioFrameBytes, ++frame) {
        const int percent = static_cast<int>(
            std::ceil(static_cast<double>(at) / static_cast<double>(length) * 100.0));
        if (percent != last_progress) {
            last_progress = percent;
            reporter.progress(percent);
            if (context_.abort_requested()) break;
        }
        const auto size =
            static_cast<uint32_t>(std::min<uint64_t>(kLpcmAudioFrameBytes, length - at));
        if (!write_frame(size, frame, ticks_per_frame)) return false;
        ++info_.sync_words;
        ++info_.frames_unpadded;
        // Kept in bits like the other scanners, so run's rounding to bytes works the same for all.
        last_frame_end_ = (at + size) * 8;
    }
    return true;
}

}  // namespace

// Resets info and unit_count first, so a failed scan leaves no values from an earlier call.
bool scan_audio(const MuxContext& context, const std::string& stream_path,
                const std::string& units_path, AudioStreamInfo& info, double start_delay,
                uint32_t& unit_count, uint64_t file_size) {
    info = AudioStreamInfo{};
    unit_count = 0;
    bool ok = false;
    {
        // The scanner lives in its own scope so that its units file is closed before
        // remove_temp_file deletes it.
        AudioScanner scanner(context, stream_path, units_path, info, start_delay, file_size);
        ok = scanner.run(unit_count);
    }
    if (!ok) remove_temp_file(units_path);
    return ok;
}

}  // namespace zentrova
