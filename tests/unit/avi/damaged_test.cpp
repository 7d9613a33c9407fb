// Damaged and hostile files: each is refused with a message naming the file, or read as far
// as it is sound. Nothing may crash, hang or allocate without bound (run under ASan too).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "avi/avi_file.h"
#include "avi_test_util.h"

namespace zentrova::avi {
namespace {

using avi_test::TempDir;
using avi_test::write_fixture;

// Copies the frame's span into a vector so gtest can compare it with avigen's bytes and print
// both.
std::vector<uint8_t> to_vector(std::span<const uint8_t> s) {
    return {s.begin(), s.end()};
}

// The base for every fixture: 20 frames of 48 by 32 with an audio stream at 22050 Hz.
avigen::AviDesc clip() {
    avigen::AviDesc d;
    d.video.width = 48;
    d.video.height = 32;
    d.video.frames = 20;
    d.audio.enabled = true;
    d.audio.sample_rate = 22050;
    return d;
}

// Reads everything the file offers; every frame is either exactly the frame written or
// reported as not readable.
void read_everything(AviFile& avi, const avigen::AviDesc& d) {
    for (int s = 0; s < avi.stream_count(); ++s) {
        const AviStreamInfo& info = avi.stream_info(s);
        if (info.kind == StreamKind::video) {
            // n goes up to length inclusive, one past the last frame, so that read is exercised
            // too, and like any failed read it must carry a message.
            for (uint32_t n = 0; n <= info.length; ++n) {
                const FrameResult f = avi.read_frame(s, n);
                if (f.ok()) {
                    ASSERT_EQ(to_vector(f.dib.bytes), avigen::frame_dib(d, n)) << "frame " << n;
                } else {
                    EXPECT_FALSE(f.message.empty());
                }
            }
        } else if (info.kind == StreamKind::audio) {
            // The buffer is 4608 bytes, four per requested frame; reads start every 1000 frames up
            // to the stream's length, and only the returned byte count is checked.
            std::vector<uint8_t> buf(4608);
            for (uint64_t at = 0; at <= info.length; at += 1000) {
                const AudioReadResult r = avi.read_audio(s, at, 1152, buf.data(), buf.size());
                EXPECT_LE(r.bytes, buf.size());
            }
        }
    }
}

// One avigen breakage, with the index kind and OpenDML choice it is written with, and the outcome
// open must give.
struct BrokenCase {
    const char* name;
    avigen::Breakage breakage;
    avigen::IndexKind index;
    bool open_dml;
    bool opens;
    const char* message_part;  // refusals: part of the message
};

class BrokenVariant : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenVariant, RefusedWithAMessageOrReadSafely) {
    const BrokenCase c = GetParam();
    TempDir dir;
    avigen::AviDesc d = clip();
    d.breakage = c.breakage;
    d.index = c.index;
    d.open_dml = c.open_dml;
    // 64 << 10 is 65536 bytes, less than the clip's 20 frames of 48 by 32 at 24 bits (4608 bytes
    // each, 92160 in all), so OpenDML variants span more than one RIFF part.
    d.riff_limit = 64 << 10;
    const std::string path = write_fixture(dir, "broken.avi", d);
    auto opened = AviFile::open(path);
    // Comparing as bool checks both directions; on a mismatch the printed error shows why the open
    // went the way it did.
    ASSERT_EQ(static_cast<bool>(opened), c.opens) << opened.error;
    if (!opened) {
        // A refusal must be classed as not an AVI, begin with the path and ": ", and contain the
        // case's phrase.
        EXPECT_EQ(opened.error_kind, OpenError::not_avi);
        EXPECT_EQ(opened.error.rfind(path + ": ", 0), 0u) << opened.error;
        EXPECT_NE(opened.error.find(c.message_part), std::string::npos) << opened.error;
        return;
    }
    AviFile& avi = *opened.file;
    // middle is frame 10 of 20; the checks below treat it as the frame the truncation and the bad
    // chunk size hit.
    const uint32_t middle = d.video.frames / 2;
    switch (c.breakage) {
        case avigen::Breakage::truncated_data:
            // Frames before the cut read; the cut frame is damaged; nothing after it exists.
            EXPECT_EQ(avi.info().length_frames, middle + 1);
            // So 11 frames are counted, frames 0 to 9 plus the cut frame 10, which reads as
            // damaged rather than missing.
            EXPECT_EQ(avi.read_frame(0, middle).status, ReadStatus::damaged);
            for (uint32_t n = 0; n < middle; ++n) EXPECT_TRUE(avi.read_frame(0, n).ok()) << n;
            break;
        case avigen::Breakage::chunk_size_past_end:
            // The walk finds its way past the damaged chunk: the frame numbers stay right.
            EXPECT_EQ(avi.info().length_frames, d.video.frames);
            // Only with no index must the damaged frame itself read as damaged; with idx1 its
            // status is not checked.
            if (c.index == avigen::IndexKind::none) {
                EXPECT_EQ(avi.read_frame(0, middle).status, ReadStatus::damaged);
            }
            for (uint32_t n = middle + 1; n < d.video.frames; ++n) {
                EXPECT_TRUE(avi.read_frame(0, n).ok()) << n;
            }
            break;
        case avigen::Breakage::index_outside_file:
            // An index pointing outside the file must give way to a scan of the data, after which
            // the file must read like an intact one.
            EXPECT_EQ(avi.info().index_source, IndexSource::scan);
            [[fallthrough]];
        default:
            EXPECT_EQ(avi.info().length_frames, d.video.frames);
            for (uint32_t n = 0; n < d.video.frames; ++n) {
                EXPECT_TRUE(avi.read_frame(0, n).ok()) << n;
            }
            EXPECT_EQ(avi.stream_info(1).length, avigen::audio_length(d));
            break;
    }
    // Every case that opens, whatever was checked above, then reads every frame and audio stretch.
    read_everything(avi, d);
}

using avigen::Breakage;
using avigen::IndexKind;
// Each instance is named after its case so a failure names the breakage; the names use only
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    AviDamage, BrokenVariant,
    ::testing::Values(
        BrokenCase{"truncated_header", Breakage::truncated_header, IndexKind::idx1, false, false,
                   "runs past the end"},
        BrokenCase{"truncated_header_odml", Breakage::truncated_header, IndexKind::idx1, true,
                   false, "runs past the end"},
        BrokenCase{"header_size_past_end", Breakage::header_size_past_end, IndexKind::idx1, false,
                   false, "'strf'"},
        BrokenCase{"truncated_data", Breakage::truncated_data, IndexKind::idx1, false, true, ""},
        BrokenCase{"truncated_data_odml", Breakage::truncated_data, IndexKind::idx1, true, true,
                   ""},
        BrokenCase{"chunk_size_past_end_no_index", Breakage::chunk_size_past_end, IndexKind::none,
                   false, true, ""},
        BrokenCase{"chunk_size_past_end_idx1", Breakage::chunk_size_past_end, IndexKind::idx1,
                   false, true, ""},
        BrokenCase{"index_outside_file", Breakage::index_outside_file, IndexKind::idx1, false, true,
                   ""},
        BrokenCase{"index_outside_file_absolute", Breakage::index_outside_file,
                   IndexKind::idx1_absolute, false, true, ""},
        BrokenCase{"riff_sizes_zero", Breakage::riff_sizes_zero, IndexKind::idx1, false, true, ""},
        BrokenCase{"riff_sizes_zero_odml", Breakage::riff_sizes_zero, IndexKind::none, true, true,
                   ""},
        BrokenCase{"riff_sizes_zero_odml_idx1", Breakage::riff_sizes_zero, IndexKind::idx1, true,
                   true, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(AviDamage, ThirtyStreamsKeepTheFirstTwentyFive) {
    TempDir dir;
    avigen::AviDesc d = clip();
    d.extra_streams = 28;  // video, audio and 28 text streams
    auto opened = AviFile::open(write_fixture(dir, "thirty.avi", d));
    ASSERT_TRUE(opened) << opened.error;
    AviFile& avi = *opened.file;
    EXPECT_EQ(avi.stream_count(), 25);
    EXPECT_EQ(avi.info().stream_count, 25u);
    EXPECT_EQ(avi.info().streams_in_file, 30u);
    EXPECT_EQ(avi.stream_info(24).type, fourcc("txts"));
    EXPECT_EQ(avi.stream_info(24).chunk_count, 1u);
    EXPECT_EQ(avi.find_stream(StreamKind::other, 22), 24);  // streams 2..24 are text
    // Text streams are numbered from 0, so the 23 kept ones have numbers 0 to 22 and number 23
    // finds nothing.
    EXPECT_EQ(avi.find_stream(StreamKind::other, 23), -1);
    read_everything(avi, d);
}

// ---- hand-made damage on a sound file ----

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian read; the top byte is cast first so a value of 128 or more is shifted as
    // unsigned rather than into an int's sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Writes v little-endian over the four bytes at `at`, which must lie within the buffer.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Finds the first occurrence of text at or after from; searching from "auds" reaches the audio
// stream's strf instead of the video one.
size_t find(const std::vector<uint8_t>& b, const char* text, size_t from = 0) {
    const auto at = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), text,
                                text + std::strlen(text));
    // A missing marker throws, which gtest turns into a failure of the test using it.
    if (at == b.end()) throw std::runtime_error(std::string("no ") + text);
    return static_cast<size_t>(at - b.begin());
}

// One hand-made change to a built file, whether open must succeed, and for refusals a phrase the
// message must contain.
struct Mutation {
    const char* name;
    bool open_dml;
    std::function<void(std::vector<uint8_t>&)> apply;
    bool opens;
    const char* message_part;
};

class HostileFile : public ::testing::TestWithParam<Mutation> {};

TEST_P(HostileFile, RefusedWithAMessageOrReadSafely) {
    const Mutation& m = GetParam();
    avigen::AviDesc d = clip();
    d.open_dml = m.open_dml;
    d.riff_limit = 64 << 10;
    std::vector<uint8_t> bytes = avigen::build_avi(d);
    m.apply(bytes);
    // Opened from memory under a name, so refusals must start with that name.
    auto opened = AviFile::open_memory(bytes, "hostile.avi");
    ASSERT_EQ(static_cast<bool>(opened), m.opens) << opened.error;
    if (!opened) {
        EXPECT_EQ(opened.error.rfind("hostile.avi: ", 0), 0u) << opened.error;
        EXPECT_NE(opened.error.find(m.message_part), std::string::npos) << opened.error;
        return;
    }
    read_everything(*opened.file, d);
}

// Offsets count from the fourcc find returns: + 4 is a chunk's size and + 8 its data, while for a
// LIST or RIFF the fourcc found is the list type, so - 4 is the list's size. The video strf holds
// a BITMAPINFOHEADER (size, width at + 4, height at + 8); the audio one a WAVEFORMATEX (channels
// at + 2, block align at + 12).
const Mutation kMutations[] = {
    {"empty", false, [](auto& b) { b.clear(); }, false, "too short"},
    {"eleven_bytes", false, [](auto& b) { b.resize(11); }, false, "too short"},
    {"not_riff", false, [](auto& b) { std::memcpy(b.data(), "PK\3\4", 4); }, false,
     "not an AVI file"},
    {"riff_wave", false, [](auto& b) { std::memcpy(b.data() + 8, "WAVE", 4); }, false, "'WAVE'"},
    {"no_hdrl", false, [](auto& b) { std::memcpy(b.data() + find(b, "hdrl"), "hdrx", 4); }, false,
     "'hdrl'"},
    {"no_avih", false, [](auto& b) { std::memcpy(b.data() + find(b, "avih"), "avix", 4); }, false,
     "'avih'"},
    {"no_movi", false, [](auto& b) { std::memcpy(b.data() + find(b, "movi"), "mova", 4); }, false,
     "'movi'"},
    {"short_strh", false, [](auto& b) { put32(b, find(b, "strh") + 4, 20); }, false, "short"},
    {"no_strf", false, [](auto& b) { std::memcpy(b.data() + find(b, "strf"), "strx", 4); }, false,
     "'strf'"},
    {"zero_width", false, [](auto& b) { put32(b, find(b, "strf") + 8 + 4, 0); }, false,
     "out of range"},
    {"height_int_min", false, [](auto& b) { put32(b, find(b, "strf") + 8 + 8, 0x80000000u); },
     false, "out of range"},
    {"huge_bisize", false, [](auto& b) { put32(b, find(b, "strf") + 8, 0x7FFFFFFF); }, false,
     "header of"},
    {"huge_wave_strf", false,
     [](auto& b) { put32(b, find(b, "strf", find(b, "auds")) + 4, 0xFFFFFFF0u); }, false, "'strf'"},
    {"huge_avih", false, [](auto& b) { put32(b, find(b, "avih") + 4, 0xFFFFFFFFu); }, false,
     "'avih'"},
    {"huge_hdrl", false, [](auto& b) { put32(b, find(b, "hdrl") - 4, 0xFFFFFFF0u); }, true, ""},
    {"huge_idx1", false, [](auto& b) { put32(b, find(b, "idx1") + 4, 0xFFFFFFF0u); }, true, ""},
    {"idx1_sizes_wrong", false,
     [](auto& b) {
         const size_t idx1 = find(b, "idx1") + 8;
         // idx1 entries are 16 bytes each (id, flags, offset, size), and each size becomes 65536;
         // the loop runs while a whole entry fits before the end of the buffer.
         for (size_t e = idx1; e + 16 <= b.size(); e += 16) put32(b, e + 12, 0x10000);
     },
     true, ""},
    {"block_align_zero", false, [](auto& b) { b[find(b, "strf", find(b, "auds")) + 8 + 12] = 0; },
     true, ""},
    {"channels_zero", false, [](auto& b) { b[find(b, "strf", find(b, "auds")) + 8 + 2] = 0; }, true,
     ""},
    {"garbage_in_movi", false,
     [](auto& b) {
         const size_t movi = find(b, "movi") + 4;
         // Overwrites 400 bytes, starting 3000 bytes past the movi list type, with i * 7 cut to a
         // byte.
         for (size_t i = movi + 3000; i < movi + 3400; ++i) b[i] = static_cast<uint8_t>(i * 7);
     },
     true, ""},
    {"super_index_lists_one_index_twice", true,
     [](auto& b) {
         const size_t indx = find(b, "indx") + 8;
         // Super index entries start 24 bytes into its data and take 16 bytes each, a 64-bit
         // offset then size and duration, so these two writes copy entry 0's offset into entry 1,
         // low half then high half.
         put32(b, indx + 24 + 16, get32(b, indx + 24));  // entry 1 = entry 0
         put32(b, indx + 24 + 20, get32(b, indx + 28));
     },
     true, ""},
    {"super_index_count_huge", true, [](auto& b) { put32(b, find(b, "indx") + 8 + 4, ~0u); }, true,
     ""},
    {"super_index_points_outside", true,
     [](auto& b) { put32(b, find(b, "indx") + 8 + 24 + 4, 0x7FFFFFFF); }, true, ""},
    {"standard_index_base_outside", true,
     [](auto& b) { put32(b, find(b, "ix00") + 8 + 16, 0x40000000); }, true, ""},
    {"standard_index_count_huge", true,
     [](auto& b) { put32(b, find(b, "ix00") + 8 + 4, 0x7FFFFFFF); }, true, ""},
    {"dmlh_short", true, [](auto& b) { put32(b, find(b, "dmlh") + 4, 2); }, true, ""},
    {"avix_size_huge", true, [](auto& b) { put32(b, find(b, "AVIX") - 4, 0xFFFFFFF0u); }, true, ""},
};

INSTANTIATE_TEST_SUITE_P(AviDamage, HostileFile, ::testing::ValuesIn(kMutations),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(AviDamage, MissingFilesFoldersAndPipesCannotBeOpened) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.avi");
    // A named pipe is a path that exists but is not a regular file; open must refuse it, since a
    // reader blocking on it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    // dir.file("") ends in a separator, so it names the test's folder itself.
    const Case cases[] = {{dir.file("none.avi"), "the file does not exist"},
                          {dir.file(""), "it is a folder, not a file"},
                          {fifo, "it is not a regular file"}};
    for (const Case& c : cases) {
        auto opened = AviFile::open(c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error_kind, OpenError::cannot_open);
        // The whole message is fixed: the path, ": cannot open: " and the reason.
        EXPECT_EQ(opened.error, c.path + ": cannot open: " + c.reason);
    }
}

}  // namespace
}  // namespace zentrova::avi
