#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zentrova {

// One batch-list entry. Its stored form is a fixed 580-byte little-endian record; the
// in-memory struct is ours and (de)serialises explicitly, so the host's struct layout and
// byte order never leak into the file.
struct EncodingJob {
    static constexpr std::size_t kRecordSize = 580;
    static constexpr std::size_t kPathCapacity = 255;  // including the terminating NUL
    static constexpr std::size_t kMaxPathLength = kPathCapacity - 1;
    static constexpr std::size_t kStatusCapacity = 10;

    // Names the job in the batch list across processes (bytes 0 to 3 of the record, which
    // older lists leave uninterpreted): a change is applied to the job with this id, never
    // to a position or a target path. 0 until the list gives the job its id.
    uint32_t id = 0;
    std::string source_path;
    std::string target_path;
    int32_t profile_slot = 1;    // 1..7
    int32_t profile_family = 0;  // 0 = MPEG-1 family, 1 = MPEG-2 family
    int32_t vbr_enabled = 0;
    int32_t video_bit_rate_kbps = 0;
    int32_t chroma_format_index = 0;  // 0 = 4:2:0, 1 = 4:2:2
    int32_t aspect_index = 0;
    int32_t intra_dc_precision_index = 0;  // 0..3 for 8..11 bits
    int32_t video_only = 0;
    int32_t audio_bit_rate_index = 0;
    int32_t frame_rate_index = 0;  // frame_rate_code - 1
    float source_frame_rate = 0.0f;
    uint32_t duration_seconds = 0;
    int32_t source_bits_per_pixel = 0;
    std::string status = "Waiting";
    // The source's audio stream the job encodes, 0-based. Kept in the record's spare bytes
    // after the target path (the track, then the mark 'T'); a record without the mark (an
    // older list) encodes the first stream, or the one the preferences name.
    int32_t audio_track = 0;

    using Record = std::array<std::byte, kRecordSize>;

    // Writes the 580-byte record. Paths and status longer than their fields are cut so the
    // record always stays NUL-terminated (entry points refuse such paths beforehand).
    Record to_record() const;
    // Reads a record; text fields stop at the first NUL or at the field's end.
    static EncodingJob from_record(std::span<const std::byte, kRecordSize> record);
};

inline constexpr const char* kStatusWaiting = "Waiting";
inline constexpr const char* kStatusDone = "Done";
inline constexpr const char* kStatusSkip = "Skip";

// Byte offsets of the record's fields.
namespace job_record {
inline constexpr std::size_t kJobId = 0;
inline constexpr std::size_t kSourcePath = 4;
inline constexpr std::size_t kTargetPath = 259;
inline constexpr std::size_t kAudioTrack = 514;      // one byte, in the target path's padding
inline constexpr std::size_t kAudioTrackMark = 515;  // 'T' when kAudioTrack holds a track
inline constexpr uint8_t kAudioTrackMarkValue = 'T';
inline constexpr std::size_t kProfileSlot = 516;
inline constexpr std::size_t kProfileFamily = 520;
inline constexpr std::size_t kVbrEnabled = 524;
inline constexpr std::size_t kVideoBitRateKbps = 528;
inline constexpr std::size_t kChromaFormatIndex = 532;
inline constexpr std::size_t kAspectIndex = 536;
inline constexpr std::size_t kIntraDcPrecisionIndex = 540;
inline constexpr std::size_t kVideoOnly = 544;
inline constexpr std::size_t kAudioBitRateIndex = 548;
inline constexpr std::size_t kFrameRateIndex = 552;
inline constexpr std::size_t kSourceFrameRate = 556;
inline constexpr std::size_t kDurationSeconds = 560;
inline constexpr std::size_t kSourceBitsPerPixel = 564;
inline constexpr std::size_t kStatus = 568;
}  // namespace job_record

}  // namespace zentrova
