// Reading what avigen writes: every depth, row order and padding, both idx1 offset bases,
// no index, LIST 'rec ', OpenDML parts, empty chunks, PCM reads at the edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "avi/avi_file.h"
#include "avi_test_util.h"

namespace zentrova::avi {
namespace {

using avi_test::TempDir;
using avi_test::write_fixture;

// Copies a span into an owning vector so EXPECT_EQ can compare it with the vectors avigen returns
// and print both sides when they differ.
std::vector<uint8_t> to_vector(std::span<const uint8_t> s) {
    return {s.begin(), s.end()};
}

// A packed DIB to R, G, B triplets, top row first: our own reading of the DIB rules.
std::vector<uint8_t> dib_to_rgb(const PackedDib& dib) {
    // Builds the comparison by the DIB rules alone: three bytes per pixel in red, green, blue
    // order, top row first, so the result lines up with avigen::stored_rgb.
    std::vector<uint8_t> rgb;
    const auto pal = dib.palette();
    const auto px = dib.pixels();
    for (uint32_t y = 0; y < dib.height; ++y) {
        // Rows are stored bottom row first, so output row y reads stored row height-1-y. With
        // height 23, y = 0 reads stored row 22. Rows are stepped by stride, not width times bytes,
        // because each row is padded to four bytes.
        const uint8_t* row = px.data() + static_cast<size_t>(dib.height - 1 - y) * dib.stride;
        for (uint32_t x = 0; x < dib.width; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            if (dib.bit_count == 8) {
                // Each palette entry is four bytes in blue, green, red, reserved order, so the
                // index is scaled by 4.
                const uint8_t* q = pal.data() + 4 * row[x];
                b = q[0], g = q[1], r = q[2];
            } else if (dib.bit_count == 16) {
                // A 16-bit pixel is two little-endian bytes, read as 5-5-5 with red in bits 10 to
                // 14, green in 5 to 9 and blue in 0 to 4.
                const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
                // Widens a 5-bit channel by repeating its top bits in the low bits: 31 becomes 248
                // | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0, so both ends of the range
                // map exactly.
                auto widen = [](unsigned c) { return static_cast<uint8_t>(c << 3 | c >> 2); };
                r = widen((v >> 10) & 31), g = widen((v >> 5) & 31), b = widen(v & 31);
            } else {
                // 24-bit and 32-bit pixels both begin blue, green, red and differ only in their
                // step of 3 or 4 bytes. The fourth byte of a 32-bit pixel is ignored.
                const unsigned bytes = dib.bit_count / 8u;
                b = row[bytes * x], g = row[bytes * x + 1], r = row[bytes * x + 2];
            }
            rgb.insert(rgb.end(), {r, g, b});
        }
    }
    return rgb;
}

// On a failed open this records a test failure with the reader's message and then throws. Callers
// therefore never dereference an empty file, and gtest reports the exception as a failure of that
// test.
AviFile& open_ok(AviFile::OpenResult& opened) {
    EXPECT_TRUE(opened) << opened.error;
    if (!opened) throw std::runtime_error(opened.error);
    return *opened.file;
}

// ---- pictures ----

struct DepthCase {
    // Bits per pixel written to the file. With rgb565 set this is 16, and the file also carries
    // 5-6-5 masks.
    uint16_t depth;
    uint32_t width;
    // A top-down file stores a negative height, which the test checks on the format header.
    bool top_down;
    // Frames of a 5-6-5 file are expected back widened to 24 bits per pixel rather than at the
    // stored depth.
    bool rgb565 = false;
};

class DepthTest : public ::testing::TestWithParam<DepthCase> {};

// Each case writes six frames at height 23. It checks the format header and the extra bytes, then
// checks every frame twice: byte for byte against avigen's DIB, and as colours decoded by
// dib_to_rgb.
TEST_P(DepthTest, EveryFrameDecodesToThePixelsWritten) {
    const DepthCase c = GetParam();
    TempDir dir;
    avigen::AviDesc d;
    d.video.width = c.width;
    d.video.height = 23;
    d.video.depth = c.depth;
    d.video.top_down = c.top_down;
    d.video.rgb565 = c.rgb565;
    d.video.frames = 6;
    const std::string path = write_fixture(dir, "depth.avi", d);
    auto opened = AviFile::open(path);
    AviFile& avi = open_ok(opened);
    const int v = avi.find_stream(StreamKind::video);
    ASSERT_EQ(v, 0);
    const VideoFormat* format = avi.video_format(v);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->header.bit_count, c.depth);
    // A top-down DIB is marked by a negative height, so a top-down file must report -23.
    EXPECT_EQ(format->header.height, c.top_down ? -23 : 23);
    EXPECT_TRUE(format->decodable);
    // The format's extra bytes are what follows its 40-byte header: the palette, the 5-6-5
    // masks, or nothing.
    ASSERT_GE(format->raw.size(), 40u);
    EXPECT_EQ(format->extra, std::vector<uint8_t>(format->raw.begin() + 40, format->raw.end()));
    // Only plain 16-bit, 24-bit and 32-bit formats have no extra bytes. An 8-bit format carries
    // its palette and a 5-6-5 format carries its masks.
    EXPECT_EQ(format->extra.empty(), c.depth != 8 && !c.rgb565);
    for (uint32_t n = 0; n < d.video.frames; ++n) {
        const FrameResult f = avi.read_frame(v, n);
        ASSERT_TRUE(f.ok()) << f.message;
        const uint32_t out_bits = c.rgb565 ? 24 : c.depth;  // 5-6-5 is widened to 24 bits
        EXPECT_EQ(f.dib.bit_count, out_bits);
        EXPECT_EQ(f.dib.compression, 0u);
        EXPECT_EQ(f.dib.stride % 4, 0u);
        // The stride is the row width in bits rounded up to a multiple of 32, given in bytes.
        // Width 37 at 24 bits is 888 bits, rounded up to 896, which gives 112 bytes.
        EXPECT_EQ(f.dib.stride, (c.width * out_bits + 31) / 32 * 4);
        EXPECT_EQ(f.dib.palette_entries, c.depth == 8 ? 256u : 0u);
        EXPECT_EQ(to_vector(f.dib.bytes), avigen::frame_dib(d, n)) << "frame " << n;
        // Decoding the delivered bytes by the DIB rules checks the layout itself, not only
        // agreement with avigen's own packing.
        EXPECT_EQ(dib_to_rgb(f.dib), avigen::stored_rgb(d, n)) << "frame " << n;
    }
}

// Widths such as 37 and 41 leave pad bytes at the end of each row at 8, 16 and 24 bits: 37 bytes
// pad to 40, 74 to 76, and 111 to 112. Each depth appears both bottom-up and top-down.
INSTANTIATE_TEST_SUITE_P(AviReader, DepthTest,
                         ::testing::Values(DepthCase{8, 37, false}, DepthCase{8, 40, true},
                                           DepthCase{16, 37, false}, DepthCase{16, 38, true},
                                           DepthCase{24, 37, false}, DepthCase{24, 41, true},
                                           DepthCase{32, 37, false}, DepthCase{32, 16, true},
                                           DepthCase{16, 37, false, true},
                                           DepthCase{16, 36, true, true}),
                         [](const auto& param_info) {
                             // Builds the test name from the case fields: DepthCase{16, 36, true,
                             // true} becomes depth16_w36_topdown_565.
                             return "depth" + std::to_string(param_info.param.depth) + "_w" +
                                    std::to_string(param_info.param.width) +
                                    (param_info.param.top_down ? "_topdown" : "") +
                                    (param_info.param.rgb565 ? "_565" : "");
                         });

// Guards the frame tests. If avigen drew the same picture every frame, a reader returning the
// wrong frame number would still pass them.
TEST(AviReader, ContentMovesFromFrameToFrame) {
    avigen::AviDesc d;
    d.video.frames = 3;
    EXPECT_NE(avigen::frame_rgb(d, 0), avigen::frame_rgb(d, 1));
    EXPECT_NE(avigen::frame_rgb(d, 1), avigen::frame_rgb(d, 2));
}

TEST(AviReader, FileAndStreamInfo) {
    TempDir dir;
    avigen::AviDesc d;
    d.video.width = 352;
    d.video.height = 240;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = 12;
    d.audio.enabled = true;
    d.audio.sample_rate = 22050;
    d.audio.channels = 1;
    d.audio.bits = 8;
    auto opened = AviFile::open(write_fixture(dir, "info.avi", d));
    AviFile& avi = open_ok(opened);
    const AviFileInfo& info = avi.info();
    EXPECT_EQ(info.width, 352u);
    EXPECT_EQ(info.height, 240u);
    EXPECT_EQ(info.rate, 30000u);
    EXPECT_EQ(info.scale, 1001u);
    EXPECT_EQ(info.length_frames, 12u);
    EXPECT_EQ(info.stream_count, 2u);
    EXPECT_EQ(info.riff_parts, 1u);
    EXPECT_FALSE(info.open_dml);
    // The default index kind is expected to give idx1 offsets relative to the movi list.
    EXPECT_EQ(info.index_source, IndexSource::idx1_movi_relative);

    const AviStreamInfo& v = avi.stream_info(0);
    EXPECT_EQ(v.kind, StreamKind::video);
    EXPECT_EQ(v.type, fourcc("vids"));
    EXPECT_EQ(v.rate, 30000u);
    EXPECT_EQ(v.scale, 1001u);
    EXPECT_EQ(v.length, 12u);
    EXPECT_EQ(v.frame.right, 352);
    EXPECT_EQ(v.frame.bottom, 240);
    // 352 * 3 = 1056 is already a multiple of four, so the expected buffer is three bytes per
    // pixel with no row padding: 253440 bytes.
    EXPECT_EQ(v.suggested_buffer_size, 352u * 240 * 3);
    EXPECT_EQ(v.name, "video");

    const AviStreamInfo& a = avi.stream_info(1);
    EXPECT_EQ(a.kind, StreamKind::audio);
    EXPECT_EQ(a.length, avigen::audio_length(d));
    const WaveFormat* w = avi.wave_format(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->format_tag, 1);
    EXPECT_EQ(w->channels, 1);
    EXPECT_EQ(w->samples_per_sec, 22050u);
    // For 8-bit mono PCM one sample frame is one byte, so the byte rate equals the sample rate and
    // block_align is 1.
    EXPECT_EQ(w->avg_bytes_per_sec, 22050u);
    EXPECT_EQ(w->block_align, 1);
    EXPECT_EQ(w->bits_per_sample, 8);
    // 18 bytes is the 16-byte PCM record plus its two-byte cbSize field.
    EXPECT_EQ(w->raw.size(), 18u);
    EXPECT_TRUE(w->is_pcm());
    // Each format accessor returns null for a stream of the other kind instead of reading its
    // record as the wrong type.
    EXPECT_EQ(avi.wave_format(0), nullptr);
    EXPECT_EQ(avi.video_format(1), nullptr);
    EXPECT_EQ(avi.find_stream(StreamKind::audio), 1);
    // With 1 as the second argument no video stream is found, because the only video stream is
    // stream 0.
    EXPECT_EQ(avi.find_stream(StreamKind::video, 1), -1);
}

// ---- where the chunks are found ----

struct LayoutCase {
    // Used as the test name suffix.
    const char* name;
    avigen::IndexKind index;
    bool rec_lists;
    bool open_dml;
    // The index source the reader should report after opening.
    IndexSource expected;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Forty frames with frame 7 empty, odd-sized audio chunks and a small RIFF limit make each index
// kind deal with pad bytes, empty chunks and, for OpenDML, several RIFF parts. Every frame and all
// the audio must read identically in every case.
TEST_P(LayoutTest, FramesAndSoundReadTheSameWhateverTheIndex) {
    const LayoutCase c = GetParam();
    TempDir dir;
    avigen::AviDesc d;
    d.video.width = 64;
    d.video.height = 48;
    d.video.frames = 40;
    d.video.empty_frames = {7};
    d.audio.enabled = true;
    d.audio.channels = 1;
    d.audio.bits = 8;
    d.audio.sample_rate = 11025;  // 441 bytes per frame: odd chunks with pad bytes
    d.index = c.index;
    d.rec_lists = c.rec_lists;
    d.open_dml = c.open_dml;
    // 64 << 10 is 65536 bytes per RIFF part. This is small enough that the OpenDML cases spread
    // over more than two parts.
    d.riff_limit = 64 << 10;
    auto opened = AviFile::open(write_fixture(dir, "layout.avi", d));
    AviFile& avi = open_ok(opened);
    EXPECT_EQ(avi.info().index_source, c.expected);
    EXPECT_EQ(avi.info().length_frames, 40u);
    if (c.open_dml) {
        // More than two parts means the first RIFF 'AVI ' part plus at least two 'AVIX' parts.
        EXPECT_GT(avi.info().riff_parts, 2u);
    }
    for (uint32_t n = 0; n < 40; ++n) {
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        ASSERT_EQ(to_vector(f.dib.bytes), avigen::frame_dib(d, n)) << "frame " << n;
    }
    const uint64_t length = avigen::audio_length(d);
    EXPECT_EQ(avi.stream_info(1).length, length);
    // One read of the whole audio length into a buffer of exactly that size, so every chunk,
    // odd-sized ones included, must join without gaps or pad bytes.
    std::vector<uint8_t> all(length);
    const AudioReadResult r =
        avi.read_audio(1, 0, static_cast<uint32_t>(length), all.data(), all.size());
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.frames, length);
    EXPECT_EQ(all, avigen::pcm_bytes(d, 0, length));
}

// The no-index cases must fall back to a scan. The OpenDML cases must use the super index whether
// idx1 is written or not.
INSTANTIATE_TEST_SUITE_P(
    AviReader, LayoutTest,
    ::testing::Values(
        LayoutCase{"idx1_relative", avigen::IndexKind::idx1, false, false,
                   IndexSource::idx1_movi_relative},
        LayoutCase{"idx1_absolute", avigen::IndexKind::idx1_absolute, false, false,
                   IndexSource::idx1_absolute},
        LayoutCase{"no_index", avigen::IndexKind::none, false, false, IndexSource::scan},
        LayoutCase{"rec_lists_idx1", avigen::IndexKind::idx1, true, false,
                   IndexSource::idx1_movi_relative},
        LayoutCase{"rec_lists_no_index", avigen::IndexKind::none, true, false, IndexSource::scan},
        LayoutCase{"opendml", avigen::IndexKind::idx1, false, true, IndexSource::super_index},
        LayoutCase{"opendml_rec_lists", avigen::IndexKind::none, true, true,
                   IndexSource::super_index}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- empty chunks ----

TEST(AviReader, EmptyChunksRepeatThePreviousFrame) {
    TempDir dir;
    avigen::AviDesc d;
    d.video.frames = 8;
    d.video.empty_leading_frames = 2;
    d.video.empty_frames = {4, 5};
    auto opened = AviFile::open(write_fixture(dir, "empty.avi", d));
    AviFile& avi = open_ok(opened);
    EXPECT_EQ(avi.info().length_frames, 8u);
    // Frames 0 and 1 are empty with no earlier picture to repeat, so they are refused as
    // cannot_decode with a "no picture" message.
    for (uint32_t n = 0; n < 2; ++n) {
        const FrameResult f = avi.read_frame(0, n);
        EXPECT_EQ(f.status, ReadStatus::cannot_decode) << n;
        EXPECT_NE(f.message.find("no picture"), std::string::npos) << f.message;
    }
    // From frame 2 on every frame reads. Empty frames 4 and 5 are compared with avigen's DIB for
    // their own numbers.
    for (uint32_t n = 2; n < 8; ++n) {
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        EXPECT_EQ(to_vector(f.dib.bytes), avigen::frame_dib(d, n)) << n;
    }
    // Confirms that avigen models an empty chunk as a repeat of frame 3, so the loop above really
    // tests repetition.
    EXPECT_EQ(avigen::frame_dib(d, 5), avigen::frame_dib(d, 3));
}

// A 'cvid' file still opens and counts its frames, but its format is marked undecodable. Reading a
// frame fails with cannot_decode, and the message names the code in quotes.
TEST(AviReader, CompressedPicturesCannotBeDecoded) {
    TempDir dir;
    avigen::AviDesc d;
    d.video.frames = 4;
    d.video.compression = avigen::fourcc("cvid");
    auto opened = AviFile::open(write_fixture(dir, "cvid.avi", d));
    AviFile& avi = open_ok(opened);
    EXPECT_EQ(avi.info().length_frames, 4u);
    EXPECT_FALSE(avi.video_format(0)->decodable);
    EXPECT_EQ(avi.video_format(0)->header.compression, fourcc("cvid"));
    const FrameResult f = avi.read_frame(0, 0);
    EXPECT_EQ(f.status, ReadStatus::cannot_decode);
    EXPECT_NE(f.message.find("'cvid'"), std::string::npos) << f.message;
}

TEST(AviReader, BadStreamAndFrameNumbersAreRefused) {
    TempDir dir;
    avigen::AviDesc d;
    d.video.frames = 3;
    d.audio.enabled = true;
    auto opened = AviFile::open(write_fixture(dir, "numbers.avi", d));
    AviFile& avi = open_ok(opened);
    // Frame 3 of a three-frame stream is one past the end, so it is out_of_range rather than
    // bad_stream.
    EXPECT_EQ(avi.read_frame(0, 3).status, ReadStatus::out_of_range);
    // Stream 1 is audio, so asking it for a frame gives bad_stream, the same as a negative or
    // absent stream number.
    EXPECT_EQ(avi.read_frame(1, 0).status, ReadStatus::bad_stream);
    EXPECT_EQ(avi.read_frame(-1, 0).status, ReadStatus::bad_stream);
    EXPECT_EQ(avi.read_frame(7, 0).status, ReadStatus::bad_stream);
    uint8_t buf[16];
    // Audio reads likewise refuse video stream 0 and the absent stream 9.
    EXPECT_EQ(avi.read_audio(0, 0, 1, buf, sizeof buf).status, ReadStatus::bad_stream);
    EXPECT_EQ(avi.read_audio(9, 0, 1, buf, sizeof buf).status, ReadStatus::bad_stream);
    // stream_info does not fail on a bad number. It is expected to return info of kind other.
    EXPECT_EQ(avi.stream_info(9).kind, StreamKind::other);
}

// ---- PCM ----

TEST(AviReader, PcmReadsAcrossChunkEdgesAndAtTheEnd) {
    TempDir dir;
    avigen::AviDesc d;
    d.video.frames = 10;
    d.video.rate = 30000;
    d.video.scale = 1001;  // 1471 or 1472 sample frames per video frame
    d.audio.enabled = true;
    d.audio.signal = avigen::AudioSignal::noise;
    auto opened = AviFile::open(write_fixture(dir, "pcm.avi", d));
    AviFile& avi = open_ok(opened);
    const int a = avi.find_stream(StreamKind::audio);
    const uint64_t length = avigen::audio_length(d);
    ASSERT_EQ(avi.stream_info(a).length, length);
    // Each sample frame is 4 bytes, so every byte count below is four times its frame count.
    ASSERT_EQ(avi.audio_block_align(a), 4u);

    // 4608 bytes holds exactly 1152 sample frames of 4 bytes.
    std::vector<uint8_t> buf(4608);
    auto check = [&](uint64_t start, uint32_t count, uint32_t expect_frames) {
        // Filling the buffer with 0xEE first lets the check after the read see whether anything
        // was written past r.bytes.
        std::fill(buf.begin(), buf.end(), 0xEE);
        const AudioReadResult r = avi.read_audio(a, start, count, buf.data(), buf.size());
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.frames, expect_frames) << "start " << start;
        EXPECT_EQ(r.bytes, expect_frames * 4u);
        const auto expected = avigen::pcm_bytes(d, start, expect_frames);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buf.begin())) << "start " << start;
        if (r.bytes < buf.size()) {
            EXPECT_EQ(buf[r.bytes], 0xEE) << "wrote past what it delivered";
        }
    };
    const uint64_t edge = avigen::audio_position_of_frame(d, 1);  // first chunk ends here
    check(0, 1152, 1152);
    check(edge - 1, 2, 2);          // last frame of one chunk, first of the next
    check(edge - 300, 1152, 1152);  // spans a chunk edge
    check(avigen::audio_position_of_frame(d, 3) - 5, 3000, 1152);  // limited by 4608 bytes
    check(length - 10, 1152, 10);                                  // short at the end
    check(length, 1152, 0);                                        // at the end
    check(length + 1000, 1152, 0);                                 // past the end
    // A buffer with room for less than one sample frame is not an error: the read succeeds and
    // delivers zero frames, not a partial frame.
    const AudioReadResult none = avi.read_audio(a, 0, 100, buf.data(), 3);
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(none.frames, 0u);  // not even one whole frame fits
}

TEST(AviReader, SixChannelPcmAndFixedSizeAudioChunks) {
    TempDir dir;
    avigen::AviDesc d;
    d.video.frames = 5;
    d.audio.enabled = true;
    d.audio.channels = 6;
    // Reading from 990 starts 10 sample frames before the end of the first 1000-frame chunk, so
    // the read crosses a chunk edge.
    d.audio.chunk_frames = 1000;
    auto opened = AviFile::open(write_fixture(dir, "six.avi", d));
    AviFile& avi = open_ok(opened);
    const int a = avi.find_stream(StreamKind::audio);
    EXPECT_EQ(avi.wave_format(a)->channels, 6);
    // Twelve bytes per sample frame is six channels of two bytes each.
    EXPECT_EQ(avi.audio_block_align(a), 12u);
    std::vector<uint8_t> buf(4608);
    const AudioReadResult r = avi.read_audio(a, 990, 1152, buf.data(), buf.size());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.frames, 384u);  // 4608 / 12
    const auto expected = avigen::pcm_bytes(d, 990, 384);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buf.begin()));
    // Channel c of the tone is 220 * (c + 2) Hz: the channels differ.
    EXPECT_NE(avigen::pcm_sample(d, 10, 0), avigen::pcm_sample(d, 10, 5));
}

// ---- OpenDML ----

TEST(AviReader, OpenDmlPartsReadCompletelyWithAndWithoutTheSuperIndex) {
    TempDir dir;
    avigen::AviDesc d;
    d.video.width = 96;
    d.video.height = 64;
    d.video.frames = 120;
    d.audio.enabled = true;
    d.open_dml = true;
    // 256 << 10 is 262144 bytes per RIFF part, so 120 frames need at least five parts.
    d.riff_limit = 256 << 10;
    const std::string path = write_fixture(dir, "odml.avi", d);
    auto opened = AviFile::open(path);
    AviFile& avi = open_ok(opened);
    EXPECT_TRUE(avi.info().open_dml);
    EXPECT_GE(avi.info().riff_parts, 5u);
    EXPECT_EQ(avi.info().header_total_frames, 120u);  // from 'dmlh', not 'avih'
    EXPECT_EQ(avi.info().length_frames, 120u);
    EXPECT_EQ(avi.info().index_source, IndexSource::super_index);

    // Spoil the video stream's super index: 'idx1' then serves the first part and the
    // 'AVIX' parts are walked.
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const uint8_t indx[] = {'i', 'n', 'd', 'x'};
    // Finds the first 'indx' tag in the file's bytes, the chunk the comment above treats as the
    // video stream's super index.
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(indx), std::end(indx));
    ASSERT_NE(at, bytes.end());
    // Offset 8 skips the chunk's four-byte id and four-byte size. The data begins with a two-byte
    // wLongsPerEntry and a one-byte bIndexSubType, so byte 3 of the data is bIndexType.
    at[8 + 3] = 0x55;  // bIndexType: unknown
    // The spoilt copy is opened from memory, so the file on disk is unchanged and avi keeps
    // reading it.
    auto reopened = AviFile::open_memory(bytes, "odml-spoilt.avi");
    AviFile& fallback = open_ok(reopened);
    // With the super index refused, the reader reports idx1 as its source. It must still find all
    // 120 frames, so the parts past the first are reached by walking them.
    EXPECT_EQ(fallback.info().index_source, IndexSource::idx1_movi_relative);

    // The super-index file and the fallback must give the same frames at both ends and in the
    // middle, and the same closing audio.
    for (AviFile* file : {&avi, &fallback}) {
        ASSERT_EQ(file->info().length_frames, 120u);
        for (uint32_t n : {0u, 1u, 59u, 60u, 118u, 119u}) {
            const FrameResult f = file->read_frame(0, n);
            ASSERT_TRUE(f.ok()) << f.message;
            EXPECT_EQ(to_vector(f.dib.bytes), avigen::frame_dib(d, n)) << n;
        }
        const uint64_t length = avigen::audio_length(d);
        EXPECT_EQ(file->stream_info(1).length, length);
        std::vector<uint8_t> buf(4608);
        // Asks for 1152 frames starting 100 before the end, where only 100 exist.
        const AudioReadResult r = file->read_audio(1, length - 100, 1152, buf.data(), buf.size());
        EXPECT_EQ(r.frames, 100u);
        const auto expected = avigen::pcm_bytes(d, length - 100, 100);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buf.begin()));
    }
}

TEST(AviReader, InMemoryFileReadsLikeTheFileOnDisk) {
    avigen::AviDesc d;
    d.video.frames = 3;
    d.video.depth = 8;
    avigen::WriteResult w;
    auto opened = AviFile::open_memory(avigen::build_avi(d, &w), "memory.avi");
    // build_avi has already run as the argument to open_memory, so w holds its outcome here.
    ASSERT_TRUE(w.ok) << w.error;
    AviFile& avi = open_ok(opened);
    // A file opened from memory reports the given name as its path.
    EXPECT_EQ(avi.path(), "memory.avi");
    const FrameResult f = avi.read_frame(0, 2);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(to_vector(f.dib.bytes), avigen::frame_dib(d, 2));
}

}  // namespace
}  // namespace zentrova::avi

namespace zentrova::avi {
namespace {

// A palette change chunk ('00pc') before frame 2 recolours entry 0 from frame 2 on; it takes
// no frame slot.
TEST(AviReader, PaletteChangesApplyFromTheirFrameOn) {
    avigen::AviDesc d;
    d.video.width = 8;
    d.video.height = 4;
    d.video.depth = 8;
    d.video.frames = 4;
    d.index = avigen::IndexKind::none;
    // No index is written, so inserting a chunk shifts no recorded offsets and the reader must
    // find the new chunk by scanning.
    d.breakage = avigen::Breakage::riff_sizes_zero;  // lists run to the end: room to insert
    std::vector<uint8_t> bytes = avigen::build_avi(d);
    const std::string id = "00db";
    auto at = bytes.begin();
    // Finds the third '00db' id, the start of frame 2's chunk. Each later search starts 4 bytes
    // past the previous hit so the same id is not found again.
    for (int i = 0; i < 3; ++i) {
        at = std::search(i == 0 ? bytes.begin() : at + 4, bytes.end(), id.begin(), id.end());
        ASSERT_NE(at, bytes.end());
    }
    // The chunk body lists its entry in red, green, blue order, the reverse of the blue-first
    // order of DIB palette entries.
    const uint8_t change[] = {'0', '0', 'p', 'c', 8, 0, 0, 0,  // header
                              0,   1,   0,   0,                // first entry 0, one entry
                              10,  20,  30,  0};               // red, green, blue, flags
    bytes.insert(at, std::begin(change), std::end(change));
    auto opened = AviFile::open_memory(bytes, "palette.avi");
    AviFile& avi = open_ok(opened);
    ASSERT_EQ(avi.info().length_frames, 4u);
    for (uint32_t n : {0u, 1u, 2u, 3u, 0u}) {  // back to frame 0: the change is undone
        const FrameResult f = avi.read_frame(0, n);
        ASSERT_TRUE(f.ok()) << f.message;
        std::vector<uint8_t> expected = avigen::frame_dib(d, n);
        if (n >= 2) {
            // The palette follows the DIB's 40-byte header, so entry 0 is bytes 40 to 42 in blue,
            // green, red order, and the change's 10, 20, 30 land reversed.
            expected[40 + 0] = 30;  // blue
            expected[40 + 1] = 20;  // green
            expected[40 + 2] = 10;  // red
        }
        EXPECT_EQ(to_vector(f.dib.bytes), expected) << "frame " << n;
    }
}

}  // namespace
}  // namespace zentrova::avi
