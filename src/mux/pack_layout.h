#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/start_codes.h"

namespace zentrova {

// Appends big-endian fields to a sector being built.
class ByteSink {
  public:
    explicit ByteSink(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void put8(uint32_t value) { bytes_.push_back(static_cast<uint8_t>(value)); }
    void put16(uint32_t value) {
        put8(value >> 8);
        put8(value);
    }
    void fill(size_t count, uint8_t value) { bytes_.insert(bytes_.end(), count, value); }
    void start_code(uint8_t id) {
        put8(0x00);
        put8(0x00);
        put8(0x01);
        put8(id);
    }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<uint8_t>& bytes_;
};

// A 33-bit time stamp with a 4-bit prefix and marker bits (5 bytes), as PTS, DTS and the
// MPEG-1 SCR are coded.
void put_time_stamp(ByteSink& out, uint32_t prefix, uint64_t base);

// Pack header: 12 bytes in MPEG-1 syntax, 14 in MPEG-2 syntax (base and extension of
// the 27 MHz clock). mux_rate in units of 50 bytes/s.
void put_pack_header(ByteSink& out, bool mpeg2, double scr_ticks, uint32_t mux_rate);

struct SystemHeaderStream {
    uint8_t stream_id = 0;
    uint32_t buffer_scale = 0;  // 0: units of 128 bytes, 1: units of 1024 bytes
    uint32_t buffer_size = 0;   // 13 bits
};

struct SystemHeader {
    uint32_t rate_bound = 0;
    bool audio = false;  // audio_bound 1
    bool video = false;  // video_bound 1
    bool csps = false;
    bool audio_lock = false;
    bool video_lock = false;
    bool mpeg2 = false;
    // Video first; one or two entries.
    std::vector<SystemHeaderStream> streams;
};

// 12 bytes plus 3 per listed stream.
void put_system_header(ByteSink& out, const SystemHeader& header);

// Padding packet with the given packet_length field (MPEG-1 data starts with 0x0F).
void put_padding_packet(ByteSink& out, bool mpeg2, uint32_t packet_length);

struct PacketHeader {
    uint8_t stream_id = 0;
    bool video = false;  // video headers are 12 bytes (MPEG-1) or carry 13 data bytes
    bool has_pts = false;
    bool has_dts = false;
    uint64_t pts = 0;  // 90 kHz bases
    uint64_t dts = 0;
    bool buffer_fields = false;
    uint32_t buffer_scale = 0;
    uint32_t buffer_size = 0;
    uint32_t extra_stuffing = 0;  // a payload shortfall of up to 6 bytes
    uint32_t payload_length = 0;  // bytes after the header
};

// Packet start code, length and header up to the first payload byte.
void put_packet_header(ByteSink& out, bool mpeg2, const PacketHeader& header);
// Bytes the header adds after the 6-byte start code and length.
uint32_t packet_header_length(bool mpeg2, bool video);

// The DVD navigation pack: pack header, the fixed system header and either two
// private_stream_2 packets of zero bytes or one padding packet; exactly `sector_size`
// bytes.
void put_navigation_pack(ByteSink& out, double scr_ticks, uint32_t mux_rate, uint32_t sector_size,
                         bool private_stream_2);

}  // namespace zentrova
