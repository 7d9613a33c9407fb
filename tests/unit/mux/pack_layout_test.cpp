/*
 * Writes MPEG-1 and MPEG-2 pack, system and packet headers into a byte vector through ByteSink. It
 * checks them either byte for byte or by reading them back with walk_program_stream. The walker
 * must report no error and find the expected pack before its fields are compared, so each test
 * writes a pack header first and then what is under test. Lengths are compared as byte counts, so
 * the headers are expected to keep fixed sizes whatever fields they carry.
 */
#include <gtest/gtest.h>

#include "mux/pack_layout.h"
#include "verify/program_stream_walker.h"

namespace zentrova::testing {
namespace {

// The same SystemHeader is written twice into one vector through one ByteSink; clearing the vector
// between the writes lets the second result be compared on its own. Adding the audio stream entry
// lengthens the header from 15 to 18 bytes.
TEST(PackLayout, VideoOnlySystemHeaderIsFifteenBytes) {
    std::vector<uint8_t> bytes;
    ByteSink out(bytes);
    SystemHeader header;
    header.rate_bound = 3487;
    header.video = true;
    header.csps = header.audio_lock = header.video_lock = true;
    header.streams.push_back({kVideoStreamId, 1, 46});
    put_system_header(out, header);
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B,
                                           0x3F, 0x01, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E};
    EXPECT_EQ(bytes, expected);

    bytes.clear();
    header.audio = true;
    header.mpeg2 = true;
    header.csps = header.audio_lock = header.video_lock = false;
    header.streams.push_back({kMpegAudioStreamId, 0, 32});
    put_system_header(out, header);
    const std::vector<uint8_t> both = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0x3F,
                                       0x04, 0x21, 0x7F, 0xE0, 0xE0, 0x2E, 0xC0, 0xC0, 0x20};
    EXPECT_EQ(bytes, both);
}

TEST(PackLayout, PackHeadersCarryClockAndRate) {
    for (bool mpeg2 : {false, true}) {
        std::vector<uint8_t> bytes;
        ByteSink out(bytes);
        // 2^33 - 2 base units of 300 ticks plus a 123-tick extension. The base must survive at its
        // full 33-bit width, and MPEG-1, which has no extension, must read back 0.
        const double scr = (8589934591.0 - 1) * 300.0 + 123.0;  // near the 33-bit limit
        put_pack_header(out, mpeg2, scr, 25200);
        put_padding_packet(out, mpeg2, 10);
        out.start_code(0xB9);
        // A 12- or 14-byte pack header, a padding packet of 6 bytes plus its 10, and the 4-byte
        // end code.
        EXPECT_EQ(bytes.size(), (mpeg2 ? 14u : 12u) + 16 + 4);
        const WalkedStream walked = walk_program_stream(bytes);
        ASSERT_EQ(walked.error, "");
        ASSERT_EQ(walked.packs.size(), 1u);
        EXPECT_EQ(walked.packs[0].mpeg2, mpeg2);
        EXPECT_EQ(walked.packs[0].scr_base, 8589934590u);
        EXPECT_EQ(walked.packs[0].scr_ext, mpeg2 ? 123u : 0u);
        EXPECT_EQ(walked.packs[0].mux_rate, 25200u);
        ASSERT_EQ(walked.packs[0].packets.size(), 1u);
        EXPECT_EQ(walked.packs[0].packets[0].stream_id, kPaddingStreamId);
        // Checks the first byte after the padding packet's 6-byte start, which the two formats
        // write differently.
        EXPECT_EQ(bytes[12 + (mpeg2 ? 2 : 0) + 6], mpeg2 ? 0xFF : 0x0F);
    }
}

// Each case drops fields from the same packet with a 100-byte payload, and the stuffing the walker
// counts grows by the space that was dropped. For MPEG-1 video, dropping DTS adds 5 stuffing
// bytes, dropping PTS 4 more and dropping the buffer fields 2 more: 0, 5, 9, 11.
TEST(PackLayout, PacketHeadersHaveFixedLengthsWhateverTheyCarry) {
    struct Case {
        bool mpeg2;
        bool video;
        bool pts;
        bool dts;
        bool buffer;
        uint32_t expected_stuffing;
    } cases[] = {
        {false, true, true, true, true, 0},   {false, true, true, false, true, 5},
        {false, true, false, false, true, 9}, {false, true, false, false, false, 11},
        {false, false, true, false, true, 0}, {false, false, false, false, true, 4},
        {true, true, true, true, true, 0},    {true, true, true, false, true, 5},
        {true, true, false, false, true, 10}, {true, true, false, false, false, 13},
        {true, false, false, false, true, 5}, {true, false, true, false, false, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        ByteSink out(bytes);
        put_pack_header(out, c.mpeg2, 0, 1000);
        PacketHeader header;
        header.stream_id = c.video ? kVideoStreamId : kMpegAudioStreamId;
        header.video = c.video;
        header.has_pts = c.pts;
        header.has_dts = c.dts;
        // Both timestamps fit in 33 bits, so they must read back unchanged.
        header.pts = 0x1ABCDEF01;
        header.dts = 0x012345678;
        header.buffer_fields = c.buffer;
        header.buffer_scale = 1;
        header.buffer_size = 46;
        header.payload_length = 100;
        put_packet_header(out, c.mpeg2, header);
        const size_t header_end = bytes.size();
        out.fill(100, 0x77);
        const WalkedStream walked = walk_program_stream(bytes);
        ASSERT_EQ(walked.error, "");
        const WalkedPacket& packet = walked.packs.at(0).packets.at(0);
        // header_end less the pack header and the packet's 6-byte start must equal
        // packet_header_length for that format and stream kind, whichever fields are set.
        EXPECT_EQ(header_end - (c.mpeg2 ? 14 : 12) - 6, packet_header_length(c.mpeg2, c.video));
        EXPECT_EQ(packet.stuffing, c.expected_stuffing);
        EXPECT_EQ(packet.has_pts, c.pts);
        EXPECT_EQ(packet.has_dts, c.dts);
        // Absent timestamps read back as 0.
        EXPECT_EQ(packet.pts, c.pts ? 0x1ABCDEF01u : 0u);
        EXPECT_EQ(packet.dts, c.dts ? 0x012345678u : 0u);
        EXPECT_EQ(packet.buffer_fields, c.buffer);
        EXPECT_EQ(packet.payload_size, 100u);
    }
}

// put_navigation_pack is tried with and without a private stream 2 packet; either way its output
// fills exactly the sector size given.
TEST(PackLayout, NavigationPackFillsItsSector) {
    for (bool private_stream_2 : {true, false}) {
        std::vector<uint8_t> bytes;
        ByteSink out(bytes);
        put_navigation_pack(out, 27e6, 25200, 2048, private_stream_2);
        EXPECT_EQ(bytes.size(), 2048u);
        const WalkedStream walked = walk_program_stream(bytes);
        ASSERT_EQ(walked.error, "");
        const WalkedPack& pack = walked.packs.at(0);
        ASSERT_TRUE(pack.system_header.has_value());
        EXPECT_EQ(pack.system_header->size, 24u);
        EXPECT_EQ(pack.system_header->rate_bound, 25200u);
        ASSERT_EQ(pack.system_header->streams.size(), 4u);
        EXPECT_EQ(pack.system_header->streams[0].stream_id, 0xB9);
        EXPECT_EQ(pack.system_header->streams[0].size, 232u);
        if (private_stream_2) {
            ASSERT_EQ(pack.packets.size(), 2u);
            EXPECT_EQ(pack.packets[0].stream_id, kPrivateStream2Id);
            // packet_length counts only what follows the length field. The padding packet
            // therefore gets the sector less everything up to the end of its own length field:
            // 1030 bytes after the 980-byte packet, or 44 without it.
            EXPECT_EQ(pack.packets[0].packet_length, 980u);
            EXPECT_EQ(pack.packets[1].packet_length, 2048u - 1030);
        } else {
            ASSERT_EQ(pack.packets.size(), 1u);
            EXPECT_EQ(pack.packets[0].stream_id, kPaddingStreamId);
            EXPECT_EQ(pack.packets[0].packet_length, 2048u - 44);
        }
    }
    // With a 1000-byte size the output is still exactly 1000 bytes, but the walker finds only one
    // packet even though private stream 2 is requested.
    std::vector<uint8_t> small;
    ByteSink out(small);
    put_navigation_pack(out, 0, 25200, 1000, true);
    EXPECT_EQ(small.size(), 1000u);
    EXPECT_EQ(walk_program_stream(small).packs.at(0).packets.size(), 1u);
}

}  // namespace
}  // namespace zentrova::testing
