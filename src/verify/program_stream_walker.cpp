/*
 * Walks a multiplexed stream front to back with a bounds-checked cursor. walk_program_stream
 * expects a pack start code and reads the pack header. It then reads system headers, packets and
 * zero bytes until the next pack or the end code. Each packet header is read in the MPEG-1 or
 * MPEG-2 form that its pack's header shows, plus the private stream 1 sub-header, so payload
 * offsets are exact. When a pack parses completely, its payloads are appended per stream id and
 * the pack is stored. The first fault sets the error text and stops the walk.
 */
#include "verify/program_stream_walker.h"
#include "common/start_codes.h"

namespace zentrova {
namespace {

// Reads past the end give zero bytes and mark the cursor overrun: a damaged file ends its
// walk with an error instead of a read outside the bytes.
class Cursor {
  public:
    explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool has(size_t count) const { return pos_ + count <= bytes_.size(); }
    // Looking ahead never sets the overrun flag, and past the end it reads 0.
    uint8_t peek(size_t ahead = 0) const {
        return pos_ + ahead < bytes_.size() ? bytes_[pos_ + ahead] : 0;
    }
    uint8_t u8() {
        if (pos_ >= bytes_.size()) {
            overrun_ = true;
            ++pos_;  // loops bounded by a position still end
            return 0;
        }
        return bytes_[pos_++];
    }
    bool overrun() const { return overrun_; }
    // The high byte is read in its own statement because the order of two reads inside one
    // expression would be unspecified; bytes 0x12 0x34 give 0x1234.
    uint32_t u16() {
        const uint32_t high = u8();
        return (high << 8) | u8();
    }
    bool at_start_code() const {
        return has(4) && bytes_[pos_] == 0 && bytes_[pos_ + 1] == 0 && bytes_[pos_ + 2] == 1;
    }
    size_t pos() const { return pos_; }
    // No bounds check here: a later u8 past the end sets the overrun flag, and has() turns false.
    void seek(size_t pos) { pos_ = pos; }
    size_t size() const { return bytes_.size(); }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    // Once set it stays set, so a caller can read several fields and test once.
    bool overrun_ = false;
};

// 33-bit time stamp from five bytes with marker bits; false when a marker is missing.
bool read_time_stamp(Cursor& in, uint64_t& value) {
    const uint64_t b0 = in.u8();
    const uint64_t w1 = in.u16();
    const uint64_t w2 = in.u16();
    // The mask keeps the three bits after the prefix nibble as stamp bits 32 to 30, and each
    // 16-bit word gives fifteen more bits.
    value = ((b0 >> 1) & 7) << 30 | (w1 >> 1) << 15 | (w2 >> 1);
    // Each part ends in a marker bit that must be 1; the value is stored even when a marker is 0.
    return (b0 & 1) && (w1 & 1) && (w2 & 1);
}

bool read_pack_header(Cursor& in, WalkedPack& pack, std::string& error) {
    // Twelve bytes is the MPEG-1 pack header including its start code; the MPEG-2 form needs two
    // more, which are checked below.
    if (!in.has(12)) return error = "short pack header", false;
    in.seek(in.pos() + 4);
    // A '01' in the top two bits marks the MPEG-2 form; MPEG-1 starts with 0010.
    if ((in.peek() & 0xC0) == 0x40) {
        pack.mpeg2 = true;
        if (!in.has(10)) return error = "short MPEG-2 pack header", false;
        uint64_t bits = 0;
        // These six bytes hold the prefix, the 33-bit SCR base split 3/15/15, its 9-bit extension,
        // and marker bits at bits 42, 26, 10 and 0.
        for (int i = 0; i < 6; ++i) bits = (bits << 8) | in.u8();
        pack.scr_base =
            ((bits >> 43) & 7) << 30 | ((bits >> 27) & 0x7FFF) << 15 | ((bits >> 11) & 0x7FFF);
        pack.scr_ext = static_cast<uint32_t>((bits >> 1) & 0x1FF);
        const bool markers =
            ((bits >> 42) & 1) && ((bits >> 26) & 1) && ((bits >> 10) & 1) && (bits & 1);
        if (!markers) return error = "SCR marker bits", false;
        // 22 bits of mux rate are followed by two marker bits, which must both be 1.
        const uint32_t rate = (static_cast<uint32_t>(in.u8()) << 16) | in.u16();
        if ((rate & 3) != 3) return error = "mux rate marker bits", false;
        pack.mux_rate = rate >> 2;
        // Only the low three bits count stuffing bytes, so at most seven are skipped.
        const uint8_t stuffing = in.u8() & 7;
        for (int i = 0; i < stuffing; ++i) in.u8();
        if (in.overrun()) return error = "short MPEG-2 pack header", false;
        return true;
    }
    if ((in.peek() & 0xF0) != 0x20) return error = "pack header prefix", false;
    if (!read_time_stamp(in, pack.scr_base)) return error = "SCR marker bits", false;
    const uint32_t rate = (static_cast<uint32_t>(in.u8()) << 16) | in.u16();
    // The MPEG-1 rate sits between a marker bit at each end of the three bytes.
    if ((rate & 0x800001) != 0x800001) return error = "mux rate marker bits", false;
    pack.mux_rate = (rate >> 1) & 0x3FFFFF;
    return true;
}

bool read_system_header(Cursor& in, WalkedSystemHeader& header, std::string& error) {
    const size_t start = in.pos();
    in.seek(start + 4);
    // The length counts the bytes after the field itself, so the header spans 6 + length bytes
    // from its start code.
    const uint32_t length = in.u16();
    if (length < 6 || !in.has(length)) return error = "short system header", false;
    const uint32_t rate = (static_cast<uint32_t>(in.u8()) << 16) | in.u16();
    header.rate_bound = (rate >> 1) & 0x3FFFFF;
    const uint8_t b1 = in.u8();
    header.audio_bound = b1 >> 2;
    header.fixed = (b1 >> 1) & 1;
    header.csps = b1 & 1;
    const uint8_t b2 = in.u8();
    header.audio_lock = (b2 >> 7) & 1;
    header.video_lock = (b2 >> 6) & 1;
    header.video_bound = b2 & 0x1F;
    in.u8();  // packet rate restriction / reserved
    // Each entry takes three bytes, so a length of 12 gives two entries ending at start + 18.
    while (in.pos() < start + 6 + length && !in.overrun()) {
        WalkedSystemHeader::Entry entry{};
        entry.stream_id = in.u8();
        const uint32_t bound = in.u16();
        entry.scale = (bound >> 13) & 1;
        entry.size = bound & 0x1FFF;
        header.streams.push_back(entry);
    }
    // A length of 8 reads one entry to start + 15 instead of 14 and fails here; any remainder
    // after six that is not a multiple of three does the same.
    if (length < 6 || in.pos() != start + 6 + length || in.overrun())
        return error = "system header length", false;
    header.size = 6 + length;
    return true;
}

// Packets with these ids carry no header fields, so everything after the length field is payload.
bool has_header_fields(uint8_t stream_id) {
    return stream_id != kPaddingStreamId && stream_id != kPrivateStream2Id && stream_id != 0xBC &&
           stream_id != 0xF0 && stream_id != 0xF1 && stream_id != 0xFF && stream_id != 0xF2 &&
           stream_id != 0xF8;
}

// The buffer size field of a packet header ('01' scale, 13-bit size).
void read_buffer_fields(Cursor& in, WalkedPacket& packet) {
    const uint32_t bound = in.u16();
    packet.buffer_fields = true;
    packet.buffer_scale = (bound >> 13) & 1;
    packet.buffer_size = bound & 0x1FFF;
}

// MPEG-1 packet header: stuffing, the buffer size, then the time stamps.
bool read_mpeg1_packet_header(Cursor& in, size_t end, WalkedPacket& packet, std::string& error) {
    // Leading 0xFF bytes are stuffing; they are counted and bounded by the packet's end.
    while (in.pos() < end && in.peek() == 0xFF) {
        in.u8();
        ++packet.stuffing;
    }
    // A '01' prefix after the stuffing means the two buffer bytes come next.
    if (in.pos() < end && (in.peek() & 0xC0) == 0x40) read_buffer_fields(in, packet);
    // The next nibble chooses the stamps: 0010 for a PTS, 0011 for a PTS and a DTS, or the single
    // byte 0x0F for none.
    const uint8_t prefix = in.peek() >> 4;
    if (prefix == 0x2) {
        packet.has_pts = true;
        if (!read_time_stamp(in, packet.pts)) return error = "PTS marker bits", false;
    } else if (prefix == 0x3) {
        packet.has_pts = packet.has_dts = true;
        if (!read_time_stamp(in, packet.pts) || !read_time_stamp(in, packet.dts))
            return error = "PTS/DTS marker bits", false;
    } else if (in.peek() == 0x0F) {
        in.u8();
    } else {
        return error = "bad MPEG-1 packet header", false;
    }
    return true;
}

// MPEG-2 PES header: flags, time stamps, the optional fields and the stuffing that fills
// its stated length.
bool read_pes_header(Cursor& in, size_t end, WalkedPacket& packet, std::string& error) {
    const uint8_t b0 = in.u8();
    if ((b0 & 0xC0) != 0x80) return error = "bad PES header", false;
    const uint8_t flags = in.u8();
    // The header data length covers the optional fields and the stuffing that follow it.
    const uint32_t data_length = in.u8();
    const size_t data_end = in.pos() + data_length;
    if (data_end > end) return error = "PES header longer than its packet", false;
    const uint32_t pts_dts = flags >> 6;
    // Flag value 2 means PTS only and 3 means both; 1 and 0 read no stamp.
    if (pts_dts == 2 || pts_dts == 3) {
        packet.has_pts = true;
        if (!read_time_stamp(in, packet.pts)) return error = "PTS marker bits", false;
    }
    if (pts_dts == 3) {
        packet.has_dts = true;
        if (!read_time_stamp(in, packet.dts)) return error = "DTS marker bits", false;
    }
    // Optional fields in their order: ESCR, ES rate, trick mode, additional copy info,
    // the CRC, then the extension with the buffer size among its own optional fields.
    const auto skip = [&in](size_t count) { in.seek(in.pos() + count); };
    // Each present field is skipped by its fixed size: 6 bytes for ESCR, 3 for ES rate, 1 each for
    // trick mode and copy info, and 2 for the CRC.
    if (flags & 0x20) skip(6);
    if (flags & 0x10) skip(3);
    if (flags & 0x08) skip(1);
    if (flags & 0x04) skip(1);
    if (flags & 0x02) skip(2);
    if (flags & 1) {
        const uint8_t ext = in.u8();
        if (ext & 0x80) skip(16);             // private data
        // The field is a length byte followed by that many bytes.
        if (ext & 0x40) skip(1 + in.peek());  // pack header field
        if (ext & 0x20) skip(2);              // sequence counter
        if (ext & 0x10) read_buffer_fields(in, packet);
        // Only the low seven bits of the first byte give the length.
        if (ext & 0x01) skip(1 + (in.peek() & 0x7F));  // extension 2
    }
    // Fields that overshoot the header data length are a fault even when they stay inside the
    // packet.
    if (in.pos() > data_end) return error = "PES header fields run past its length", false;
    // A header data length of 8 with only a 5-byte PTS leaves 3 bytes here, and each must be 0xFF.
    while (in.pos() < data_end) {
        if (in.u8() != 0xFF) return error = "PES stuffing is not 0xFF", false;
        ++packet.stuffing;
    }
    return true;
}

// Private stream 1: the sub-stream id, frame count and pointer, and LPCM's format bytes.
bool read_private_stream_header(Cursor& in, size_t end, WalkedPacket& packet, std::string& error) {
    if (in.pos() + 4 > end) return error = "short AC-3 header", false;
    packet.substream_id = in.u8();
    packet.ac3_frames = in.u8();
    packet.ac3_pointer = in.u16();
    // LPCM substreams (0xA0..0xA7) have three more header bytes.
    if ((packet.substream_id & 0xF8) == 0xA0) {
        if (in.pos() + 3 > end) return error = "short LPCM header", false;
        packet.lpcm_frame_number = in.u8();
        packet.lpcm_format = in.u8();
        packet.lpcm_dynamic_range = in.u8();
    }
    return true;
}

bool read_packet(Cursor& in, bool mpeg2, WalkedPacket& packet, std::string& error) {
    packet.offset = in.pos();
    in.seek(in.pos() + 3);
    packet.stream_id = in.u8();
    // The packet length counts the bytes after this field, so end = position + length.
    packet.packet_length = in.u16();
    const size_t end = in.pos() + packet.packet_length;
    if (end > in.size()) return error = "packet runs past the end", false;
    // With no header fields, the whole length is payload and the cursor jumps straight to end.
    if (!has_header_fields(packet.stream_id)) {
        packet.payload_offset = in.pos();
        packet.payload_size = packet.packet_length;
        in.seek(end);
        return true;
    }
    // The current pack's form decides which reader runs, so each packet is read as its pack is.
    const bool header_read = mpeg2 ? read_pes_header(in, end, packet, error)
                                   : read_mpeg1_packet_header(in, end, packet, error);
    if (!header_read) return false;
    // The sub-stream header follows the packet header in either form, and the payload offset then
    // starts after it.
    if (packet.stream_id == kPrivateStream1Id &&
        !read_private_stream_header(in, end, packet, error))
        return false;
    // Any read past the bytes or past end means the header claimed more than the packet holds.
    if (in.overrun() || in.pos() > end)
        return error = "packet header runs past the packet at " + std::to_string(packet.offset),
               false;
    packet.payload_offset = in.pos();
    packet.payload_size = end - in.pos();
    in.seek(end);
    return true;
}

}  // namespace

WalkedStream walk_program_stream(std::span<const uint8_t> bytes) {
    WalkedStream stream;
    Cursor in(bytes);
    while (in.pos() < in.size()) {
        // Bytes before or between packs that are not a start code end the walk.
        if (!in.at_start_code()) {
            stream.error = "no start code at " + std::to_string(in.pos());
            return stream;
        }
        const uint8_t id = in.peek(3);
        if (id == kProgramEndCode) {
            stream.end_code = true;
            stream.end_code_offset = in.pos();
            in.seek(in.pos() + 4);
            // Trailing bytes set the error, but the walk still stops here with the packs read so
            // far.
            if (in.pos() != in.size()) stream.error = "bytes after the end code";
            break;
        }
        if (id != kPackStartCode) {
            stream.error = "expected a pack at " + std::to_string(in.pos());
            return stream;
        }
        WalkedPack pack;
        pack.offset = in.pos();
        // The reader has already set the error text, and the partial pack is not stored.
        if (!read_pack_header(in, pack, stream.error)) return stream;
        // System headers, packets and zero bytes belong to the current pack until the next pack or
        // end code.
        while (in.pos() < in.size()) {
            if (in.at_start_code()) {
                const uint8_t code = in.peek(3);
                if (code == kPackStartCode || code == kProgramEndCode) break;
                if (code == kSystemHeaderStartCode) {
                    WalkedSystemHeader header;
                    if (!read_system_header(in, header, stream.error)) return stream;
                    // A second system header in one pack replaces the first.
                    pack.system_header = header;
                    continue;
                }
                // Start codes below 0xBC are not taken as packets inside a pack.
                if (code < 0xBC) {
                    stream.error = "unexpected start code at " + std::to_string(in.pos());
                    return stream;
                }
                WalkedPacket packet;
                if (!read_packet(in, pack.mpeg2, packet, stream.error)) return stream;
                pack.packets.push_back(packet);
                continue;
            }
            // Bytes outside start codes must be zero, and each one is counted as a trailing zero
            // byte wherever it falls in the pack.
            if (in.peek() != 0) {
                stream.error = "stray byte at " + std::to_string(in.pos());
                return stream;
            }
            in.u8();
            ++pack.trailing_zero_bytes;
        }
        // The size runs from the pack start code to the next pack or end code, including system
        // headers and zero bytes.
        pack.size = in.pos() - pack.offset;
        for (const WalkedPacket& packet : pack.packets) {
            if (packet.stream_id == kPaddingStreamId || packet.stream_id == kPrivateStream2Id)
                continue;
            // The buffers are keyed by stream id only, so all sub-streams of private stream 1
            // share one buffer.
            auto& out = stream.payloads[packet.stream_id];
            out.insert(
                out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(packet.payload_offset),
                bytes.begin() +
                    static_cast<std::ptrdiff_t>(packet.payload_offset + packet.payload_size));
        }
        // Only packs that parsed completely reach this point.
        stream.packs.push_back(pack);
    }
    // Running to the end of the bytes without an end code leaves end_code false and the error
    // empty.
    return stream;
}

}  // namespace zentrova
