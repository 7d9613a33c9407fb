/*
 * Converts an EncodingJob to and from its 580-byte record with explicit little-endian helpers, so
 * the file's layout never depends on the host. to_record starts from an all-zero record and writes
 * each field at its job_record offset, and from_record reads the same offsets back, so the two
 * must stay in step field for field.
 */
#include "app/encoding_job.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zentrova {
namespace {

void put_u32(EncodingJob::Record& r, std::size_t at, uint32_t v) {
    // Least significant byte first: 0x01020304 written at offset 0 gives the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

void put_i32(EncodingJob::Record& r, std::size_t at, int32_t v) {
    // Negative values keep their two's-complement bits: -1 is stored as FF FF FF FF and get_i32
    // turns it back into -1.
    put_u32(r, at, static_cast<uint32_t>(v));
}

void put_text(EncodingJob::Record& r, std::size_t at, std::size_t capacity, const std::string& s) {
    // Copies at most capacity - 1 bytes, so a 255-byte path field always ends with a zero byte: a
    // 300-character path keeps only its first 254.
    const std::size_t n = std::min(s.size(), capacity - 1);
    std::memcpy(r.data() + at, s.data(), n);  // the rest stays zero, NUL included
}

uint32_t get_u32(std::span<const std::byte, EncodingJob::kRecordSize> r, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(r[at + i]) << (8 * i);
    return v;
}

int32_t get_i32(std::span<const std::byte, EncodingJob::kRecordSize> r, std::size_t at) {
    return static_cast<int32_t>(get_u32(r, at));
}

std::string get_text(std::span<const std::byte, EncodingJob::kRecordSize> r, std::size_t at,
                     std::size_t capacity) {
    const char* p = reinterpret_cast<const char*>(r.data() + at);
    // strnlen stops at the field's end when no NUL is found, so a damaged record never reads into
    // the next field.
    return std::string(p, strnlen(p, capacity));
}

}  // namespace

EncodingJob::Record EncodingJob::to_record() const {
    using namespace job_record;
    Record r{};
    put_u32(r, kJobId, id);
    put_text(r, kSourcePath, kPathCapacity, source_path);
    put_text(r, kTargetPath, kPathCapacity, target_path);
    put_i32(r, kProfileSlot, profile_slot);
    put_i32(r, kProfileFamily, profile_family);
    put_i32(r, kVbrEnabled, vbr_enabled);
    put_i32(r, kVideoBitRateKbps, video_bit_rate_kbps);
    put_i32(r, kChromaFormatIndex, chroma_format_index);
    put_i32(r, kAspectIndex, aspect_index);
    put_i32(r, kIntraDcPrecisionIndex, intra_dc_precision_index);
    put_i32(r, kVideoOnly, video_only);
    put_i32(r, kAudioBitRateIndex, audio_bit_rate_index);
    put_i32(r, kFrameRateIndex, frame_rate_index);
    // The float's bit pattern goes into the record unchanged, so reading it back gives exactly the
    // same value.
    put_u32(r, kSourceFrameRate, std::bit_cast<uint32_t>(source_frame_rate));
    put_u32(r, kDurationSeconds, duration_seconds);
    put_i32(r, kSourceBitsPerPixel, source_bits_per_pixel);
    put_text(r, kStatus, kStatusCapacity, status);
    // Track 0 and values outside 1..255 write neither byte, so from_record finds no mark and
    // leaves audio_track at 0.
    if (audio_track > 0 && audio_track < 256) {
        r[kAudioTrack] = static_cast<std::byte>(audio_track);
        r[kAudioTrackMark] = static_cast<std::byte>(kAudioTrackMarkValue);
    }
    return r;
}

EncodingJob EncodingJob::from_record(std::span<const std::byte, kRecordSize> r) {
    using namespace job_record;
    EncodingJob job;
    job.id = get_u32(r, kJobId);
    job.source_path = get_text(r, kSourcePath, kPathCapacity);
    job.target_path = get_text(r, kTargetPath, kPathCapacity);
    job.profile_slot = get_i32(r, kProfileSlot);
    job.profile_family = get_i32(r, kProfileFamily);
    job.vbr_enabled = get_i32(r, kVbrEnabled);
    job.video_bit_rate_kbps = get_i32(r, kVideoBitRateKbps);
    job.chroma_format_index = get_i32(r, kChromaFormatIndex);
    job.aspect_index = get_i32(r, kAspectIndex);
    job.intra_dc_precision_index = get_i32(r, kIntraDcPrecisionIndex);
    job.video_only = get_i32(r, kVideoOnly);
    job.audio_bit_rate_index = get_i32(r, kAudioBitRateIndex);
    job.frame_rate_index = get_i32(r, kFrameRateIndex);
    job.source_frame_rate = std::bit_cast<float>(get_u32(r, kSourceFrameRate));
    job.duration_seconds = get_u32(r, kDurationSeconds);
    job.source_bits_per_pixel = get_i32(r, kSourceBitsPerPixel);
    job.status = get_text(r, kStatus, kStatusCapacity);
    // Only a record carrying the mark yields a track; any other byte at that offset leaves
    // audio_track at 0.
    if (static_cast<uint8_t>(r[kAudioTrackMark]) == kAudioTrackMarkValue)
        job.audio_track = static_cast<uint8_t>(r[kAudioTrack]);
    return job;
}

}  // namespace zentrova
