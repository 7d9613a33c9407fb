#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zentrova {

// A structural reader of MPEG-1 system streams and MPEG-2 program streams, for checking a
// multiplexed file without a decoder: every pack, system header and packet with its fields,
// and the elementary stream bytes per stream.

struct WalkedSystemHeader {
    size_t size = 0;  // bytes including start code and length
    uint32_t rate_bound = 0;
    uint32_t audio_bound = 0;
    uint32_t video_bound = 0;
    bool fixed = false;
    bool csps = false;
    bool audio_lock = false;
    bool video_lock = false;
    struct Entry {
        uint8_t stream_id;
        uint32_t scale;
        uint32_t size;
    };
    std::vector<Entry> streams;
};

struct WalkedPacket {
    uint8_t stream_id = 0;
    size_t offset = 0;           // of its start code
    uint32_t packet_length = 0;  // the length field
    bool has_pts = false;
    bool has_dts = false;
    uint64_t pts = 0;
    uint64_t dts = 0;
    bool buffer_fields = false;
    uint32_t buffer_scale = 0;
    uint32_t buffer_size = 0;
    uint32_t stuffing = 0;      // 0xFF bytes in the header
    size_t payload_offset = 0;  // first elementary stream byte (after any AC-3 header)
    size_t payload_size = 0;
    // private_stream_1 payload header (AC-3, or LPCM with the three bytes after the
    // pointer).
    uint32_t substream_id = 0;
    uint32_t ac3_frames = 0;
    uint32_t ac3_pointer = 0;
    uint32_t lpcm_frame_number = 0;  // with the emphasis and mute flags
    uint32_t lpcm_format = 0;        // sample size, rate, channels - 1
    uint32_t lpcm_dynamic_range = 0;
};

struct WalkedPack {
    size_t offset = 0;
    size_t size = 0;  // up to the next pack or end code
    bool mpeg2 = false;
    uint64_t scr_base = 0;
    uint32_t scr_ext = 0;
    uint32_t mux_rate = 0;
    std::optional<WalkedSystemHeader> system_header;
    std::vector<WalkedPacket> packets;
    size_t trailing_zero_bytes = 0;  // zero bytes after the last packet
    double scr_ticks() const { return static_cast<double>(scr_base) * 300.0 + scr_ext; }
};

struct WalkedStream {
    std::vector<WalkedPack> packs;
    bool end_code = false;
    size_t end_code_offset = 0;
    std::string error;  // empty when the whole input parsed
    // Payload bytes of each stream id in order (AC-3 and LPCM headers removed).
    std::map<uint8_t, std::vector<uint8_t>> payloads;
};

WalkedStream walk_program_stream(std::span<const uint8_t> bytes);

}  // namespace zentrova
