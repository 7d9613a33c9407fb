/*
 * Writes the MPEG-1 and MPEG-2 sector structures into a ByteSink: pack headers, system headers,
 * padding packets, packet headers and the DVD navigation pack. A 33-bit time stamp base is split
 * into 3, 15 and 15 bits, with a marker bit after each part. packet_header_length gives a fixed
 * header size for each family and stream kind. put_packet_header fills the unused part with 0xFF
 * stuffing, so the header size stays the same whichever time stamps or buffer fields are present.
 * The mpeg2 flag must be the same for every call that builds one stream.
 */
#include "mux/pack_layout.h"

#include <cmath>

#include "common/start_codes.h"
#include "mux/timecode.h"

namespace zentrova {

void put_time_stamp(ByteSink& out, uint32_t prefix, uint64_t base) {
    // The first byte holds the 4-bit prefix, base bits 32 to 30 and a marker bit. Each following
    // 16-bit word holds 15 base bits and a marker, which makes five bytes in all.
    out.put8((prefix << 4) | static_cast<uint32_t>(((base >> 30) & 0x7) << 1) | 1);
    out.put16(static_cast<uint32_t>(((base >> 15) & 0x7FFF) << 1) | 1);
    out.put16(static_cast<uint32_t>((base & 0x7FFF) << 1) | 1);
}

void put_pack_header(ByteSink& out, bool mpeg2, double scr_ticks, uint32_t mux_rate) {
    // MPEG-1 uses only the base; MPEG-2 also writes the 9-bit extension.
    const Timecode scr = Timecode::from_ticks(scr_ticks, mpeg2);
    const uint64_t base = scr.base();
    out.start_code(kPackStartCode);
    if (!mpeg2) {
        put_time_stamp(out, 0x2, base);
        // The 22-bit rate is split into 7, 8 and 7 bits, framed by a leading 1 and a trailing
        // marker.
        out.put8(0x80 | ((mux_rate >> 15) & 0x7F));
        out.put8((mux_rate >> 7) & 0xFF);
        out.put8(((mux_rate & 0x7F) << 1) | 1);
        return;
    }
    // '01' base[32..30] '1' base[29..15] '1' base[14..0] '1' ext[8..0] '1'
    const uint64_t ext = scr.ext;
    // The fields add up to 2+3+1+15+1+15+1+9+1 = 48 bits, which the loop below writes as six
    // bytes, starting from shift 40.
    uint64_t bits = 0x1;  // '01'
    bits = (bits << 3) | ((base >> 30) & 0x7);
    bits = (bits << 1) | 1;
    bits = (bits << 15) | ((base >> 15) & 0x7FFF);
    bits = (bits << 1) | 1;
    bits = (bits << 15) | (base & 0x7FFF);
    bits = (bits << 1) | 1;
    bits = (bits << 9) | (ext & 0x1FF);
    bits = (bits << 1) | 1;
    for (int shift = 40; shift >= 0; shift -= 8) out.put8(static_cast<uint32_t>(bits >> shift));
    // In MPEG-2 the 22-bit rate is split 8, 8 and 6, followed by two marker bits.
    out.put8((mux_rate >> 14) & 0xFF);
    out.put8((mux_rate >> 6) & 0xFF);
    out.put8(((mux_rate & 0x3F) << 2) | 0x3);
    out.put8(0xF8);  // reserved, no pack stuffing
}

void put_system_header(ByteSink& out, const SystemHeader& header) {
    out.start_code(kSystemHeaderStartCode);
    // The length counts the six fixed bytes that follow plus three per stream, so two streams give
    // 12.
    out.put16(static_cast<uint32_t>(6 + 3 * header.streams.size()));
    out.put8(0x80 | ((header.rate_bound >> 15) & 0x7F));
    out.put8((header.rate_bound >> 7) & 0xFF);
    out.put8(((header.rate_bound & 0x7F) << 1) | 1);
    // audio_bound can only be 0 or 1 here, placed above the fixed and CSPS flags.
    out.put8(((header.audio ? 1u : 0u) << 2) | (header.csps ? 1u : 0u));  // fixed_flag 0
    out.put8((header.audio_lock ? 0x80u : 0u) | (header.video_lock ? 0x40u : 0u) | 0x20u |
             (header.video ? 1u : 0u));
    // In MPEG-2 the top bit of this byte is packet_rate_restriction_flag, left clear here; MPEG-1
    // sets all eight reserved bits.
    out.put8(header.mpeg2 ? 0x7F : 0xFF);
    for (const SystemHeaderStream& stream : header.streams) {
        out.put8(stream.stream_id);
        // The leading '11' is followed by the 1-bit buffer scale and a 13-bit buffer size.
        out.put16(0xC000 | (stream.buffer_scale << 13) | (stream.buffer_size & 0x1FFF));
    }
}

void put_padding_packet(ByteSink& out, bool mpeg2, uint32_t packet_length) {
    out.start_code(kPaddingStreamId);
    out.put16(packet_length);
    // An MPEG-1 padding packet starts with the 0x0F no-time-stamp byte, so only packet_length - 1
    // bytes of 0xFF follow. The total stays packet_length, and zero length writes nothing after
    // the length field.
    if (!mpeg2 && packet_length > 0) {
        out.put8(0x0F);
        out.fill(packet_length - 1, 0xFF);
    } else {
        out.fill(packet_length, 0xFF);
    }
}

uint32_t packet_header_length(bool mpeg2, bool video) {
    // The MPEG-1 sizes fit 2 buffer bytes plus 10 or 5 time stamp bytes. The MPEG-2 sizes are 3
    // flag bytes plus header data of 13 or 8 bytes, which is 10 or 5 time stamp bytes plus 3
    // extension bytes.
    if (!mpeg2) return video ? 12 : 7;
    return 3 + (video ? 13 : 8);
}

void put_packet_header(ByteSink& out, bool mpeg2, const PacketHeader& header) {
    const uint32_t ts_bytes = header.has_dts ? 10 : header.has_pts ? 5 : 0;
    out.start_code(header.stream_id);
    // The packet length counts every byte after the length field: header, extra stuffing and
    // payload.
    out.put16(packet_header_length(mpeg2, header.video) + header.extra_stuffing +
              header.payload_length);
    if (!mpeg2) {
        const uint32_t fixed = header.video ? 12 : 7;
        // For an MPEG-1 audio packet with buffer fields and a PTS, used is 7 and there is no
        // stuffing. Without either, used is 1 for the 0x0F byte and 6 bytes of stuffing come
        // first.
        const uint32_t used = (header.buffer_fields ? 2 : 0) + (ts_bytes == 0 ? 1 : ts_bytes);
        out.fill(fixed - used + header.extra_stuffing, 0xFF);
        if (header.buffer_fields)
            out.put16(0x4000 | (header.buffer_scale << 13) | (header.buffer_size & 0x1FFF));
        if (header.has_dts) {
            put_time_stamp(out, 0x3, header.pts);
            put_time_stamp(out, 0x1, header.dts);
        } else if (header.has_pts) {
            put_time_stamp(out, 0x2, header.pts);
        } else {
            out.put8(0x0F);
        }
        return;
    }
    const uint32_t data_length = (header.video ? 13 : 8) + header.extra_stuffing;
    const uint32_t pts_dts_flags = header.has_dts ? 3 : header.has_pts ? 2 : 0;
    out.put8(0x80);
    out.put8((pts_dts_flags << 6) | (header.buffer_fields ? 1u : 0u));
    out.put8(data_length);
    if (header.has_dts) {
        put_time_stamp(out, 0x3, header.pts);
        put_time_stamp(out, 0x1, header.dts);
    } else if (header.has_pts) {
        put_time_stamp(out, 0x2, header.pts);
    }
    uint32_t used = ts_bytes;
    if (header.buffer_fields) {
        out.put8(0x1E);  // only the P-STD buffer field follows
        out.put16(0x4000 | (header.buffer_scale << 13) | (header.buffer_size & 0x1FFF));
        used += 3;
    }
    // For a video packet with only a PTS and no buffer fields, used is 5, so 8 bytes of stuffing
    // fill the 13.
    out.fill(data_length - used, 0xFF);
}

void put_navigation_pack(ByteSink& out, double scr_ticks, uint32_t mux_rate, uint32_t sector_size,
                         bool private_stream_2) {
    put_pack_header(out, true, scr_ticks, mux_rate);
    out.start_code(kSystemHeaderStartCode);
    // The 18 bytes are the three rate bytes plus the 15 fixed bytes, that is, six fixed bytes and
    // four stream entries of three.
    out.put16(18);
    out.put8(0x80 | ((mux_rate >> 15) & 0x7F));
    out.put8((mux_rate >> 7) & 0xFF);
    out.put8(((mux_rate & 0x7F) << 1) | 1);
    // audio_bound 1, locks set, video_bound 1, then the bounds of all video (232 KB), all
    // audio (32 x 128 bytes), private_stream_1 (58 KB) and private_stream_2 (2 KB).
    static constexpr uint8_t kFixed[] = {0x04, 0xE1, 0x7F, 0xB9, 0xE0, 0xE8, 0xB8, 0xC0,
                                         0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    for (uint8_t byte : kFixed) out.put8(byte);
    if (!private_stream_2) {
        // 44 is the 14-byte pack header, the 24-byte system header and this packet's own 6-byte
        // start code and length. A 2048-byte sector therefore gets 2004 bytes of padding.
        put_padding_packet(out, true, sector_size - 44);
        return;
    }
    // Above 980 the payload is split across two packets. The second packet's 6 header bytes give
    // 44 + 980 + 6 = 1030, so a 2048-byte sector carries 980 bytes and then 1018 bytes.
    if (sector_size - 44 <= 980) {
        out.start_code(kPrivateStream2Id);
        out.put16(sector_size - 44);
        out.fill(sector_size - 44, 0x00);
        return;
    }
    out.start_code(kPrivateStream2Id);
    out.put16(980);
    out.fill(980, 0x00);
    out.start_code(kPrivateStream2Id);
    out.put16(sector_size - 1030);
    out.fill(sector_size - 1030, 0x00);
}

}  // namespace zentrova
