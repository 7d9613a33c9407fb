// Offsets beyond 4 GiB: an OpenDML file whose later parts sit past 4 GiB. The gap is a JUNK
// chunk written as a hole, so the file takes little disk space; skipped where the file
// system cannot hold holes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "avi/avi_file.h"
#include "avi_test_util.h"

namespace zentrova::avi {
namespace {

using avi_test::TempDir;

// Tests the directory's file system by writing one byte 64 MiB into an empty file. It then checks
// whether the file occupies under 1 MiB of disk blocks, which holds only if the gap was not
// allocated.
bool holes_supported(const std::string& path) {
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(64 << 20);
        out.put('x');
    }
    struct stat st {};
    // st_blocks counts 512-byte units. The inner scope above has already closed the stream, so the
    // file's size is final when stat runs.
    const bool sparse = ::stat(path.c_str(), &st) == 0 && st.st_blocks * 512 < (1 << 20);
    // The probe file is removed whatever the answer.
    std::remove(path.c_str());
    return sparse;
}

TEST(AviLargeFile, PartsBeyondFourGibRead) {
    TempDir dir;
    if (!holes_supported(dir.file("probe.bin"))) GTEST_SKIP() << "no sparse files here";
    avigen::AviDesc d;
    d.video.width = 48;
    d.video.height = 32;
    d.video.frames = 12;
    d.audio.enabled = true;
    d.audio.sample_rate = 11025;
    d.audio.channels = 1;
    d.audio.bits = 8;
    d.open_dml = true;
    // Each RIFF part stays below 0xF0000000 bytes, which is under 4 GiB, so reaching past 4 GiB
    // takes several parts.
    d.riff_limit = 0xF0000000ull;
    // Four frames per part splits the 12 frames into the three parts checked below.
    d.frames_per_part = 4;
    d.junk_per_part = 2300ull << 20;  // two gaps: the third part starts beyond 4.4 GiB
    const std::string path = dir.file("large.avi");
    const avigen::WriteResult w = avigen::write_avi(d, path);
    ASSERT_TRUE(w.ok) << w.error;
    // Without this the offsets would all fit in 32 bits. The two 2300 MiB gaps alone come to 4 823
    // 449 600 bytes.
    ASSERT_GT(w.file_size, 1ull << 32);
    ASSERT_EQ(w.riff_parts, 3u);

    auto opened = AviFile::open(path);
    ASSERT_TRUE(opened) << opened.error;
    AviFile& avi = *opened.file;
    // With the OpenDML indexes present, the reader takes the super index.
    EXPECT_EQ(avi.info().index_source, IndexSource::super_index);
    EXPECT_EQ(avi.info().riff_parts, 3u);
    ASSERT_EQ(avi.info().length_frames, 12u);
    for (uint32_t n = 0; n < 12; ++n) {
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        EXPECT_EQ(std::vector<uint8_t>(f.dib.bytes.begin(), f.dib.bytes.end()),
                  avigen::frame_dib(d, n))
            << n;
    }
    const uint64_t length = avigen::audio_length(d);
    std::vector<uint8_t> pcm(length);
    // Stream 1 is the audio. The whole length is asked for in one call and must come back in full,
    // byte for byte.
    const AudioReadResult r =
        avi.read_audio(1, 0, static_cast<uint32_t>(length), pcm.data(), pcm.size());
    EXPECT_EQ(r.frames, length);
    EXPECT_EQ(pcm, avigen::pcm_bytes(d, 0, length));

    // Without the OpenDML indexes the parts are walked, JUNK gaps included.
    std::fstream patch(path, std::ios::binary | std::ios::in | std::ios::out);
    // Only the first 4096 bytes are scanned, and every 'indx' there is renamed 'JUNK'. The chunk
    // keeps its size, so it turns into padding of the same length.
    std::vector<char> head(4096);
    patch.read(head.data(), static_cast<std::streamsize>(head.size()));
    for (size_t i = 0; i + 4 <= head.size(); ++i) {
        if (std::memcmp(head.data() + i, "indx", 4) == 0) {
            patch.seekp(static_cast<std::streamoff>(i));
            patch.write("JUNK", 4);
        }
    }
    patch.close();
    auto walked = AviFile::open(path);
    ASSERT_TRUE(walked) << walked.error;
    // Now the frames come from the idx1 index with offsets relative to 'movi'. Frame 11, in the
    // third part past both gaps, must still read correctly.
    EXPECT_EQ(walked.file->info().index_source, IndexSource::idx1_movi_relative);
    ASSERT_EQ(walked.file->info().length_frames, 12u);
    const FrameResult last = walked.file->read_frame(0, 11);
    ASSERT_TRUE(last.ok()) << last.message;
    EXPECT_EQ(std::vector<uint8_t>(last.dib.bytes.begin(), last.dib.bytes.end()),
              avigen::frame_dib(d, 11));
}

}  // namespace
}  // namespace zentrova::avi
