/*
 * GoogleTest checks that a multiplexed program stream keeps the layout rules of its system type.
 * expect_stream_rules walks the output once. It hands the same WalkedStream to the checks for
 * sector sizes, carried payloads, the system clock and packet time stamps, then to the VCD or DVD
 * checks, and last to the STD buffer replay. Each check adds failures and carries on, except where
 * a missing header or payload makes the rest meaningless.
 */
#include "support/mux/stream_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "common/start_codes.h"

namespace zentrova::testing {
namespace {

bool is_navigation_pack(const WalkedPack& pack) {
    // A navigation pack is one with a system header listing four streams and a first packet on
    // private stream 2.
    return pack.system_header && pack.system_header->streams.size() == 4 && !pack.packets.empty() &&
           pack.packets[0].stream_id == kPrivateStream2Id;
}

// Offsets of the sequence headers in a video stream (with I-picture marking each one
// opens an I-picture's unit), and whether the picture before each is not an I-picture.
struct IPictureUnits {
    std::vector<uint64_t> offsets;
    std::vector<bool> after_non_i;
};

IPictureUnits i_picture_units(const std::vector<uint8_t>& video) {
    IPictureUnits units;
    // Zero means no picture seen yet, so the first sequence header never counts as following a
    // non-I picture.
    uint32_t last_type = 0;
    for (size_t i = 0; i + 5 < video.size(); ++i) {
        if (video[i] != 0 || video[i + 1] != 0 || video[i + 2] != 1) continue;
        if (video[i + 3] == 0xB3) {
            units.offsets.push_back(i);
            units.after_non_i.push_back(last_type != 0 && last_type != 1);
        } else if (video[i + 3] == 0x00) {
            // After the four-byte start code come 10 bits of temporal_reference, so the 3-bit type
            // sits in bits 5..3 of the second byte after the code; the loop bound i + 5 keeps that
            // byte inside the buffer.
            last_type = (video[i + 5] >> 3) & 7;  // picture_coding_type
        }
    }
    return units;
}

void expect_sector_sizes(const WalkedStream& walked, size_t output_size, const ExpectedStreams& e) {
    const bool vcd = e.type == SystemType::Vcd;
    const bool dvd = e.type == SystemType::Dvd;
    const size_t sector = vcd ? 2324 : 2048;
    const bool both = !e.video.empty() && !e.audio.empty();
    const auto& packs = walked.packs;
    for (size_t i = 0; i < packs.size(); ++i) {
        size_t expected = sector;
        // A start sector whose system header lists one stream is 3 bytes shorter.
        if (i == 0 && !vcd && !dvd && !both) expected = e.video.empty() ? sector - 8 : sector - 3;
        // For VCD or DVD the last pack is 4 bytes short so that the 4-byte end code completes the
        // sector, e.g. 2320 + 4 = 2324.
        if (i + 1 == packs.size() && (vcd || dvd)) expected = sector - 4;  // then the end code
        // Outside Video CD a padding sector of an audio-only stream is 5 bytes shorter.
        const bool padding = !packs[i].packets.empty() && packs[i].packets[0].stream_id == 0xBE;
        if (i > 0 && !vcd && e.video.empty() && padding && i + 1 < packs.size())
            expected = sector - 5;
        EXPECT_EQ(packs[i].size, expected) << "pack " << i;
    }
    if (vcd || dvd) {
        EXPECT_EQ(output_size % sector, 0u) << "whole sectors";
    }
    // end_code_offset + 4 equal to the size means nothing follows the end code.
    EXPECT_EQ(walked.end_code_offset + 4, output_size) << "end code last";
}

void expect_payloads(const WalkedStream& walked, const ExpectedStreams& e) {
    if (!e.video.empty()) {
        const auto it = walked.payloads.find(kVideoStreamId);
        // ASSERT returns from this function only, so the remaining checks in expect_stream_rules
        // still run.
        ASSERT_NE(it, walked.payloads.end()) << "no video packets";
        EXPECT_TRUE(it->second == e.video)
            << "video carried: " << it->second.size() << " of " << e.video.size() << " bytes";
    }
    if (!e.audio.empty()) {
        const auto it =
            walked.payloads.find(e.ac3 || e.lpcm ? kPrivateStream1Id : kMpegAudioStreamId);
        ASSERT_NE(it, walked.payloads.end()) << "no audio packets";
        EXPECT_TRUE(it->second == e.audio)
            << "audio carried: " << it->second.size() << " of " << e.audio.size() << " bytes";
    }
}

void expect_clock(const WalkedStream& walked, const ExpectedStreams& e) {
    const auto& packs = walked.packs;
    // VCD and DVD files end with a padding sector before the end code, at any rate.
    const auto closes_with_padding_sector = [](SystemType type, size_t i, size_t count) {
        return (type == SystemType::Vcd || type == SystemType::Dvd) && i + 1 == count;
    };
    // Sector time from the pack's mux rate: whole sectors per second.
    const double sector = e.type == SystemType::Vcd ? 2324 : 2048;
    // The factor 50 turns mux_rate into bytes per second, and dividing by the sector size and
    // flooring gives whole sectors per second; e.g. a rate of 3528 gives 176400 / 2324 = 75.9,
    // floored to 75, a step of 360000 ticks of the 27 MHz clock.
    const double step = 27e6 / std::floor(packs[0].mux_rate * 50.0 / sector);
    EXPECT_TRUE(e.type != SystemType::Vcd || step == 27e6 / 75) << "VCD sector time";
    // VCD starts its clock 0.4 s in, at 10.8 million ticks, and other types start at zero, each
    // within 300 ticks.
    const double first = e.type == SystemType::Vcd ? 0.4 * 27e6 : 0.0;
    EXPECT_NEAR(packs[0].scr_ticks(), first, 300) << "first SCR";
    for (size_t i = 1; i < packs.size(); ++i) {
        const double delta = packs[i].scr_ticks() - packs[i - 1].scr_ticks();
        EXPECT_GT(delta, 0) << "SCR falls at pack " << i;
        // CBR streams must sit exactly on the sector grid. VBR streams may jump, so only pure
        // padding sectors are checked for, and packs with a system header and the closing padding
        // sector are exempt.
        if (!e.vbr) {
            EXPECT_NEAR(packs[i].scr_ticks(), first + i * step, 300) << "SCR of pack " << i;
        } else if (!packs[i].system_header &&
                   !closes_with_padding_sector(e.type, i, packs.size())) {
            EXPECT_FALSE(packs[i].packets.size() == 1 &&
                         packs[i].packets[0].stream_id == kPaddingStreamId)
                << "padding sector " << i << " in VBR";
        }
    }
}

void expect_packets(const WalkedStream& walked, const ExpectedStreams& e) {
    const bool vcd = e.type == SystemType::Vcd;
    double last_video = -1;
    double last_audio = -1;
    std::map<uint8_t, int> count;
    for (const WalkedPack& pack : walked.packs) {
        for (const WalkedPacket& packet : pack.packets) {
            // Padding and private stream 2 packets carry no elementary data or time stamps and are
            // left out of the count.
            if (packet.stream_id == kPaddingStreamId || packet.stream_id == kPrivateStream2Id)
                continue;
            const bool first = count[packet.stream_id]++ == 0;
            // VCD wants the STD buffer fields in every packet, other types only in the first
            // packet of each stream.
            EXPECT_EQ(packet.buffer_fields, vcd || first) << "buffer fields at " << packet.offset;
            if (!packet.has_pts) continue;
            const uint64_t decode_base = packet.has_dts ? packet.dts : packet.pts;
            // Time stamps count 90 kHz units; multiplying by 300 puts them on the 27 MHz SCR scale
            // used by scr_ticks().
            const double decode = static_cast<double>(decode_base) * 300;
            // With on_time, a packet must arrive before it is decoded: its DTS, or its PTS when
            // there is no DTS, must lie after the SCR of its pack.
            EXPECT_TRUE(!e.on_time || decode > pack.scr_ticks())
                << "late packet at " << packet.offset;
            if (packet.stream_id == kVideoStreamId) {
                EXPECT_GT(decode, last_video) << "video DTS falls at " << packet.offset;
                EXPECT_GE(packet.pts, decode_base);
                last_video = decode;
            } else {
                EXPECT_GT(decode, last_audio) << "audio PTS falls at " << packet.offset;
                last_audio = decode;
            }
        }
    }
    // The -1 starting values make these true only when a stream had at least one time-stamped
    // packet.
    EXPECT_EQ(last_video > 0, !e.video.empty()) << "video time stamps";
    EXPECT_EQ(last_audio > 0, !e.audio.empty()) << "audio time stamps";
}

void expect_vcd_rules(const WalkedStream& walked, const ExpectedStreams& e) {
    const auto& packs = walked.packs;
    const bool both = !e.video.empty() && !e.audio.empty();
    // VCD opens with one-stream system headers: video first when present, then an audio start
    // sector carrying 20 zero bytes of stuffing.
    ASSERT_TRUE(packs[0].system_header.has_value());
    ASSERT_EQ(packs[0].system_header->streams.size(), 1u);
    EXPECT_EQ(packs[0].system_header->streams[0].stream_id,
              e.video.empty() ? kMpegAudioStreamId : kVideoStreamId);
    size_t first_data = 1;
    if (both) {
        ASSERT_TRUE(packs[1].system_header.has_value());
        ASSERT_EQ(packs[1].system_header->streams.size(), 1u);
        EXPECT_EQ(packs[1].system_header->streams[0].stream_id, kMpegAudioStreamId);
        EXPECT_EQ(packs[1].trailing_zero_bytes, 20u) << "audio start sector stuffing";
        first_data = 2;
    }
    // The last pack, which comes just before the end code, is left out of these checks.
    for (size_t i = first_data; i + 1 < packs.size(); ++i) {
        const uint8_t id = packs[i].packets.at(0).stream_id;
        EXPECT_EQ(packs[i].trailing_zero_bytes, id == kMpegAudioStreamId ? 20u : 0u)
            << "pack " << i;
        EXPECT_TRUE(i != 3 || id != kVideoStreamId) << "sector 3 carries no video";
    }
}

void expect_dvd_rules(const WalkedStream& walked, const ExpectedStreams& e) {
    const auto& packs = walked.packs;
    EXPECT_TRUE(is_navigation_pack(packs[0])) << "the stream starts with a navigation pack";
    // The I-picture units are found in the expected video bytes, and es_offset counts how much of
    // that stream the video packets have carried so far, so each unit offset can be matched to a
    // packet start.
    const IPictureUnits units = i_picture_units(e.video);
    const std::vector<uint64_t>& i_units = units.offsets;
    uint64_t es_offset = 0;
    size_t next_i = 0;
    size_t stamped = 0;
    // Starts true because the stream must open with a navigation pack; each video packet clears
    // it, and a navigation pack sets it again.
    bool navigation_since_video = true;
    for (const WalkedPack& pack : packs) {
        if (is_navigation_pack(pack)) navigation_since_video = true;
        for (const WalkedPacket& packet : pack.packets) {
            if (packet.stream_id != kVideoStreamId) continue;
            const bool starts_i = next_i < i_units.size() && es_offset == i_units[next_i];
            if (next_i < i_units.size()) {
                // A unit offset strictly inside a packet's payload means the I-picture did not
                // start on a packet boundary.
                EXPECT_FALSE(i_units[next_i] > es_offset &&
                             i_units[next_i] < es_offset + packet.payload_size)
                    << "I-picture " << next_i << " starts inside a packet";
            }
            if (starts_i) {
                EXPECT_TRUE(packet.has_pts && packet.has_dts) << "I-picture " << next_i;
                // Only an I-picture that follows a non-I picture needs a navigation pack between
                // the previous video packet and its own.
                EXPECT_TRUE(!units.after_non_i[next_i] || navigation_since_video)
                    << "no navigation pack before I-picture " << next_i;
                ++next_i;
            }
            if (packet.has_pts) {
                ++stamped;
                // Time stamps are allowed only on packets that open an I-picture unit, so stamped
                // must end up equal to the unit count.
                EXPECT_TRUE(starts_i) << "time stamps on a non-I packet at " << packet.offset;
            }
            es_offset += packet.payload_size;
            navigation_since_video = false;
        }
    }
    EXPECT_EQ(next_i, i_units.size()) << "I-pictures found";
    EXPECT_EQ(stamped, i_units.size()) << "time-stamped video packets";
}

}  // namespace

void expect_std_buffers_kept(const WalkedStream& walked, const std::vector<uint8_t>& output,
                             bool check_underflow) {
    StdReplayOptions options;
    options.check_underflow = check_underflow;
    // expect_stream_rules passes on_time here, so streams allowed to fall behind are not checked
    // for underflow.
    const StdReplay replay = replay_std_buffers(walked, output, options);
    for (const std::string& line : replay.problems) ADD_FAILURE() << line;
    EXPECT_TRUE(replay.not_replayed.empty()) << "a stream the buffer replay cannot follow";
}

WalkedStream expect_stream_rules(const std::vector<uint8_t>& output,
                                 const ExpectedStreams& expected) {
    WalkedStream walked = walk_program_stream(output);
    EXPECT_EQ(walked.error, "");
    EXPECT_TRUE(walked.end_code);
    // Stops early because the later checks read packs[0] and, for VCD, packs[1] directly.
    if (!walked.error.empty() || walked.packs.size() < 2) {
        ADD_FAILURE() << "too few packs: " << walked.packs.size();
        return walked;
    }
    expect_sector_sizes(walked, output.size(), expected);
    expect_payloads(walked, expected);
    expect_clock(walked, expected);
    expect_packets(walked, expected);
    if (expected.type == SystemType::Vcd) expect_vcd_rules(walked, expected);
    // The DVD rules concern video I-pictures, so an audio-only DVD stream skips them.
    if (expected.type == SystemType::Dvd && !expected.video.empty())
        expect_dvd_rules(walked, expected);
    expect_std_buffers_kept(walked, output, expected.on_time);
    return walked;
}

}  // namespace zentrova::testing
