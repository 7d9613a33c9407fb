/*
 * Checks the fixed 580-byte record that EncodingJob writes and reads: to_record puts each field at
 * its job_record offset in little-endian order, and from_record reads them all back unchanged.
 * Text fields are cut short so they keep a terminating zero, and reading a damaged record with no
 * terminators stays inside each field. The audio track lives in padding bytes together with a mark
 * that from_record checks before trusting the stored track.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/encoding_job.h"

namespace zentrova {
namespace {

EncodingJob sample_job() {
    EncodingJob job;
    job.source_path = "/videos/holiday.avi";
    job.target_path = "/videos/holiday.mpg";
    job.profile_slot = 6;
    job.profile_family = 1;
    job.vbr_enabled = 1;
    job.video_bit_rate_kbps = 9000;
    job.chroma_format_index = 1;
    job.aspect_index = 2;
    job.intra_dc_precision_index = 3;
    job.video_only = 1;
    job.audio_bit_rate_index = 11;
    job.frame_rate_index = 3;
    job.source_frame_rate = 29.97f;
    job.duration_seconds = 120;
    job.source_bits_per_pixel = 24;
    job.status = "Skip";
    return job;
}

// Assembles the four bytes lowest first, so the check holds whatever the host's byte order.
int32_t read_le32(const EncodingJob::Record& r, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(r[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

TEST(EncodingJobRecord, FieldsSitAtTheirLittleEndianOffsets) {
    const auto r = sample_job().to_record();
    ASSERT_EQ(r.size(), 580u);
    using namespace job_record;
    // Twenty bytes cover the nineteen characters plus the terminating zero.
    EXPECT_EQ(0, std::memcmp(r.data() + kSourcePath, "/videos/holiday.avi", 20));  // with NUL
    EXPECT_EQ(0, std::memcmp(r.data() + kTargetPath, "/videos/holiday.mpg", 20));
    struct Field {
        std::size_t offset;
        int32_t value;
    };
    for (const Field f : {Field{kProfileSlot, 6},
                          {kProfileFamily, 1},
                          {kVbrEnabled, 1},
                          {kVideoBitRateKbps, 9000},
                          {kChromaFormatIndex, 1},
                          {kAspectIndex, 2},
                          {kIntraDcPrecisionIndex, 3},
                          {kVideoOnly, 1},
                          {kAudioBitRateIndex, 11},
                          {kFrameRateIndex, 3},
                          {kDurationSeconds, 120},
                          {kSourceBitsPerPixel, 24}}) {
        EXPECT_EQ(read_le32(r, f.offset), f.value) << "offset " << f.offset;
    }
    // 29.97f as IEEE single precision.
    EXPECT_EQ(static_cast<uint32_t>(read_le32(r, kSourceFrameRate)), 0x41EFC28Fu);
    // The status field is ten bytes, zero-filled after the text.
    EXPECT_EQ(0, std::memcmp(r.data() + kStatus, "Skip\0\0\0\0\0\0", 10));
    // Reserved and padding bytes are zero.
    for (std::size_t at : {0u, 1u, 2u, 3u, 514u, 515u, 578u, 579u})
        EXPECT_EQ(r[at], std::byte{0}) << "byte " << at;
}

TEST(EncodingJobRecord, RoundTripKeepsEveryField) {
    const EncodingJob job = sample_job();
    const EncodingJob back = EncodingJob::from_record(job.to_record());
    EXPECT_EQ(back.source_path, job.source_path);
    EXPECT_EQ(back.target_path, job.target_path);
    EXPECT_EQ(back.profile_slot, job.profile_slot);
    EXPECT_EQ(back.profile_family, job.profile_family);
    EXPECT_EQ(back.vbr_enabled, job.vbr_enabled);
    EXPECT_EQ(back.video_bit_rate_kbps, job.video_bit_rate_kbps);
    EXPECT_EQ(back.chroma_format_index, job.chroma_format_index);
    EXPECT_EQ(back.aspect_index, job.aspect_index);
    EXPECT_EQ(back.intra_dc_precision_index, job.intra_dc_precision_index);
    EXPECT_EQ(back.video_only, job.video_only);
    EXPECT_EQ(back.audio_bit_rate_index, job.audio_bit_rate_index);
    EXPECT_EQ(back.frame_rate_index, job.frame_rate_index);
    EXPECT_EQ(back.source_frame_rate, job.source_frame_rate);
    EXPECT_EQ(back.duration_seconds, job.duration_seconds);
    EXPECT_EQ(back.source_bits_per_pixel, job.source_bits_per_pixel);
    EXPECT_EQ(back.status, job.status);
}

// Path fields hold 255 bytes, so 254 characters plus a zero fit and 300 is cut to 254; status
// holds 10, so "Waiting-and-more" keeps its first nine characters, "Waiting-a".
TEST(EncodingJobRecord, TextFieldsStayTerminatedAtFullLength) {
    EncodingJob job;
    job.source_path = std::string(300, 's');  // longer than the field
    job.target_path = std::string(254, 't');  // exactly the longest that fits
    job.status = "Waiting-and-more";
    const auto r = job.to_record();
    EXPECT_EQ(r[job_record::kSourcePath + 254], std::byte{0});
    EXPECT_EQ(r[job_record::kTargetPath + 254], std::byte{0});
    const EncodingJob back = EncodingJob::from_record(r);
    EXPECT_EQ(back.source_path, std::string(254, 's'));
    EXPECT_EQ(back.target_path, std::string(254, 't'));
    EXPECT_EQ(back.status, "Waiting-a");
}

// With no zero anywhere, from_record takes each whole field, 255 characters per path and 10 for
// status, and never reads into the next field.
TEST(EncodingJobRecord, UnterminatedFieldsFromDamagedFilesAreBounded) {
    EncodingJob::Record r;
    r.fill(std::byte{'x'});
    const EncodingJob job = EncodingJob::from_record(r);
    EXPECT_EQ(job.source_path.size(), 255u);
    EXPECT_EQ(job.target_path.size(), 255u);
    EXPECT_EQ(job.status.size(), 10u);
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// The audio track rides in the padding after the target path, marked; records without the
// mark (older lists, or a job on the first track) read as the first track.
TEST(EncodingJobRecord, AudioTrackIsKeptInThePaddingWithItsMark) {
    EncodingJob job;
    job.source_path = "/a.avi";
    job.target_path = "/a.mpg";
    const auto first = job.to_record();
    // Track 0 writes neither the value nor the mark, so a first-track record matches what lists
    // without the field hold.
    EXPECT_EQ(first[job_record::kAudioTrack], std::byte{0});
    EXPECT_EQ(first[job_record::kAudioTrackMark], std::byte{0});
    job.audio_track = 3;
    const auto third = job.to_record();
    EXPECT_EQ(EncodingJob::from_record(third).audio_track, 3);
    auto unmarked = third;
    // Any other mark byte makes from_record ignore the stored value and report track 0.
    unmarked[job_record::kAudioTrackMark] = std::byte{0x5A};
    EXPECT_EQ(EncodingJob::from_record(unmarked).audio_track, 0);
    // Nothing else of the record moves.
    auto same = third;
    // Clearing just these two bytes turns the track-3 record back into the track-0 one, proving
    // audio_track changes nothing else.
    same[job_record::kAudioTrack] = same[job_record::kAudioTrackMark] = std::byte{0};
    EXPECT_EQ(same, first);
}

}  // namespace
}  // namespace zentrova
