// The field order of a video stream: from its first stored frame (DV's interlace flag,
// two-field Motion-JPEG, an 'AVI1' whole picture) or from its 'vprp' header.

#include <gtest/gtest.h>

#include <vector>

#include "avi/stream_field_order.h"
#include "avi/video_properties.h"
#include "avi_test_util.h"
#include "common/fourcc_text.h"
#include "decode/stored_field_order.h"

namespace zentrova::avi_test {
namespace {

using namespace avi;

// A 'vprp' body: `fields` field entries with these start lines, cut to `size` bytes.
std::vector<uint8_t> vprp(uint32_t fields, uint32_t first_line, uint32_t second_line,
                          size_t size = 100) {
    // The body is built at its full 100 bytes so every put below lands inside it, and only then
    // cut to size. For example, size 68 keeps the field count and the first entry's start line
    // (bytes 64..67) but none of the second entry. Size 80 keeps part of the second entry but not
    // its start line at 96, and size 32 drops even the field count.
    std::vector<uint8_t> b(100, 0);
    // Stores v little-endian, low byte first: 283 becomes 1B 01 00 00.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The field count sits at offset 32, so a body of 32 bytes or fewer has none.
    put(32, fields);
    put(36 + 28, first_line);
    put(68 + 28, second_line);
    b.resize(size);
    return b;
}

// Two fields are ordered by comparing the entries' start lines: the first entry higher, as in the
// NTSC pair 283 then 21, gives bottom first. A count of 1 is progressive even when no entry is
// kept. Equal lines, a missing second start line, a count of 3, or a body too short for the count
// give unknown.
TEST(VprpFieldLayout, FieldCountAndStartLinesGiveTheOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        FieldOrder expected;
    };
    const Case cases[] = {
        {"one field", vprp(1, 0, 0, 68), FieldOrder::progressive},
        {"top field taken first", vprp(2, 0, 1), FieldOrder::top_first},
        {"bottom field taken first", vprp(2, 1, 0), FieldOrder::bottom_first},
        {"NTSC start lines, bottom first", vprp(2, 283, 21), FieldOrder::bottom_first},
        {"same start line", vprp(2, 7, 7), FieldOrder::unknown},
        {"two fields, second entry cut off", vprp(2, 0, 1, 80), FieldOrder::unknown},
        {"no field count", vprp(1, 0, 0, 32), FieldOrder::unknown},
        {"three fields", vprp(3, 0, 1), FieldOrder::unknown},
        {"empty", {}, FieldOrder::unknown},
    };
    // Each failure is labelled with its case text, so the failing row of the table can be told
    // apart.
    for (const Case& c : cases) EXPECT_EQ(field_order_from_vprp(c.bytes), c.expected) << c.what;
}

// Every case must come out unknown: a frame that cannot be parsed, or a coding other than the two
// checked (here XVID), yields no field order rather than a guess.
TEST(StoredFieldOrder, DamagedFramesSayNothing) {
    const uint32_t mjpg = fourcc_code("MJPG"), dv = fourcc_code("dvsd");
    struct Case {
        const char* what;
        uint32_t compression;
        std::vector<uint8_t> bytes;
    };
    // Each JPEG case breaks the walk from the start-of-image marker to the frame header at a
    // different point. The DV frame is only 100 bytes, while the next test's pack sits at offset
    // 253.
    const Case cases[] = {
        {"empty JPEG", mjpg, {}},
        {"no start of image", mjpg, {0x00, 0xD8, 0xFF, 0xC0}},
        {"segment longer than the frame", mjpg, {0xFF, 0xD8, 0xFF, 0xC0, 0x40, 0x00, 0x08}},
        {"segment length below 2", mjpg, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xC0}},
        {"frame header too short", mjpg, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x04, 0x08, 0x00}},
        {"scan before any frame header", mjpg, {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0}},
        {"short DV frame", dv, std::vector<uint8_t>(100, 0x61)},
        {"other coding", fourcc_code("XVID"), std::vector<uint8_t>(1000, 0x61)},
    };
    // The frame height 480 is the same for every case; only the coding and the bytes vary.
    for (const Case& c : cases)
        EXPECT_EQ(decode::field_order_of_frame(c.compression, c.bytes, 480), FieldOrder::unknown)
            << c.what;
}

TEST(StoredFieldOrder, DvInterlaceFlagDecides) {
    // A frame whose first video auxiliary block holds a source control pack.
    std::vector<uint8_t> frame(120000, 0xFF);
    // Offset 3*80 + 3 + 2*5 = 253: three 80-byte blocks in, three bytes further, then past two
    // 5-byte packs.
    uint8_t* pack = frame.data() + 3 * 80 + 3 + 2 * 5;
    // This first byte marks the pack as present; setting it back to 0xFF further down removes the
    // pack again.
    pack[0] = 0x61;
    // With the 0x10 bit set the frame reads as interlaced, bottom field first; clearing it below
    // while keeping 0xC0 makes it progressive.
    pack[3] = 0xC0 | 0x10;
    EXPECT_EQ(decode::field_order_of_frame(fourcc_code("dvsd"), frame, 480),
              FieldOrder::bottom_first);
    pack[3] = 0xC0;
    EXPECT_EQ(decode::field_order_of_frame(fourcc_code("dvsd"), frame, 480),
              FieldOrder::progressive);
    pack[0] = 0xFF;  // no pack: DV is interlaced
    EXPECT_EQ(decode::field_order_of_frame(fourcc_code("dvsd"), frame, 480),
              FieldOrder::bottom_first);
}

// Runs the whole path, from a written file through AviFile to stream_field_order. Cases whose
// names mention a one-field vprp set a nonzero display aspect, the others 0. DV keeps bottom first
// despite that header, while RGB, whose frames give no answer, takes progressive from it. MJPG
// with plain JFIF frames, YUY2, and RGB without the header stay unknown.
TEST(StreamFieldOrder, GeneratedSourcesOfEachKind) {
    struct Case {
        const char* what;
        const char* fourcc;  // nullptr: uncompressed RGB
        avigen::MjpegKind mjpeg;
        uint32_t height;
        uint16_t aspect_x, aspect_y;
        FieldOrder expected;
    };
    const Case cases[] = {
        {"DV NTSC", "dvsd", avigen::MjpegKind::jfif, 480, 0, 0, FieldOrder::bottom_first},
        {"DV PAL", "dvsd", avigen::MjpegKind::jfif, 576, 0, 0, FieldOrder::bottom_first},
        // The frame's own word wins over the header's.
        {"DV with a one-field vprp", "dvsd", avigen::MjpegKind::jfif, 480, 4, 3,
         FieldOrder::bottom_first},
        {"Motion-JPEG fields", "MJPG", avigen::MjpegKind::fields, 480, 0, 0,
         FieldOrder::bottom_first},
        {"Motion-JPEG AVI1 whole frames", "MJPG", avigen::MjpegKind::avi1, 480, 0, 0,
         FieldOrder::progressive},
        {"Motion-JPEG JFIF", "MJPG", avigen::MjpegKind::jfif, 480, 0, 0, FieldOrder::unknown},
        {"YUY2", "YUY2", avigen::MjpegKind::jfif, 480, 0, 0, FieldOrder::unknown},
        {"RGB", nullptr, avigen::MjpegKind::jfif, 480, 0, 0, FieldOrder::unknown},
        {"RGB with a one-field vprp", nullptr, avigen::MjpegKind::jfif, 480, 16, 9,
         FieldOrder::progressive},
    };
    // One directory serves all cases, and each case writes the same file name in it.
    TempDir dir;
    for (const Case& c : cases) {
        avigen::AviDesc d;
        d.video.width = 720;
        d.video.height = c.height;
        d.video.frames = 2;
        // A null fourcc leaves the compression at the description's default, which the Case field
        // marks as uncompressed RGB.
        if (c.fourcc) d.video.compression = fourcc_code(c.fourcc);
        d.video.mjpeg = c.mjpeg;
        d.video.display_aspect_x = c.aspect_x;
        d.video.display_aspect_y = c.aspect_y;
        const std::string path = write_fixture(dir, "source.avi", d);
        auto opened = AviFile::open(path);
        // ASSERT ends the whole test at the first fixture that fails to open, so the later cases
        // do not run.
        ASSERT_TRUE(opened) << opened.error;
        // The video stream's index in the file is what stream_field_order takes.
        const int video = opened.file->find_stream(StreamKind::video);
        EXPECT_EQ(stream_field_order(*opened.file, video), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zentrova::avi_test
