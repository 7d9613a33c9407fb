/*
 * Reads audio parameters from stream bytes. parse_mpeg_header decodes four header bytes into an
 * AudioFormat and a frame length, read_audio_format scans for the first MPEG or AC-3 header, and
 * mpeg_audio_chain_end reuses the same parser to step frame by frame. LPCM instead takes its
 * format from one packet byte, and describe turns any result into a text line.
 */
#include "verify/audio_format.h"

#include <cstdio>

namespace zentrova {

namespace {

// kbit/s by version-1 layer (rows) and bitrate_index.
constexpr uint32_t kMpeg1Rates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
// MPEG-2 rates: row 0 is for Layer I, and row 1 is shared by Layers II and III.
constexpr uint32_t kMpeg2Rates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};

struct MpegHeader {
    bool valid = false;
    AudioFormat format;
    uint32_t frame_bytes = 0;  // 0 for free format
};

MpegHeader parse_mpeg_header(std::span<const uint8_t> s, uint64_t at) {
    MpegHeader h;
    // All four header bytes must lie inside the span and begin with twelve set sync bits;
    // otherwise valid stays false.
    if (at + 4 > s.size() || s[at] != 0xFF || (s[at + 1] & 0xF0) != 0xF0) return h;
    const uint32_t id = (s[at + 1] >> 3) & 1;
    const uint32_t layer_bits = (s[at + 1] >> 1) & 3;
    const uint32_t bitrate_index = s[at + 2] >> 4;
    const uint32_t rate_index = (s[at + 2] >> 2) & 3;
    const uint32_t padding = (s[at + 2] >> 1) & 1;
    if (layer_bits == 0 || bitrate_index == 15 || rate_index == 3) return h;
    AudioFormat& f = h.format;
    f.kind = AudioKind::MpegAudio;
    f.mpeg_version = id ? 1 : 2;
    f.layer = 4 - layer_bits;
    f.sample_rate = kSampleRates[rate_index] / (id ? 1 : 2);
    f.bit_rate = id ? kMpeg1Rates[f.layer - 1][bitrate_index]
                    : kMpeg2Rates[f.layer == 1 ? 0 : 1][bitrate_index];
    f.channels = (s[at + 3] >> 6) == 3 ? 1 : 2;
    f.header_offset = at;
    if (f.bit_rate > 0) {
        if (f.layer == 1)
            h.frame_bytes = (12 * f.bit_rate * 1000 / f.sample_rate + padding) * 4;
        else
            h.frame_bytes =
                (f.layer == 3 && !id ? 72 : 144) * f.bit_rate * 1000 / f.sample_rate + padding;
    }
    h.valid = true;
    return h;
}

}  // namespace

std::string AudioFormat::describe() const {
    char text[96];
    switch (kind) {
        case AudioKind::MpegAudio:
            std::snprintf(text, sizeof text, "MPEG-%u Layer %s, %u Hz, %u kbit/s, %u channel%s",
                          mpeg_version,
                          layer == 1   ? "I"
                          : layer == 2 ? "II"
                                       : "III",
                          sample_rate, bit_rate, channels, channels == 1 ? "" : "s");
            return text;
        case AudioKind::Ac3:
            std::snprintf(text, sizeof text, "AC-3, %u Hz, %u kbit/s", sample_rate, bit_rate);
            return text;
        case AudioKind::Lpcm:
            std::snprintf(text, sizeof text, "LPCM, %u Hz, %u bits, %u channel%s", sample_rate,
                          sample_bits, channels, channels == 1 ? "" : "s");
            return text;
        case AudioKind::Unknown:
            break;
    }
    return "unknown audio";
}

AudioFormat read_audio_format(std::span<const uint8_t> s, bool ac3) {
    // Tries every offset in turn and the first header found wins; five bytes must remain because
    // the AC-3 path reads the fifth.
    for (uint64_t i = 0; i + 5 <= s.size(); ++i) {
        if (ac3) {
            if (s[i] != 0x0B || s[i + 1] != 0x77) continue;
            static const uint32_t kAc3Rates[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                 192, 224, 256, 320, 384, 448, 512, 576, 640};
            static const uint32_t kAc3SampleRates[] = {48000, 44100, 32000, 0};
            AudioFormat f;
            f.kind = AudioKind::Ac3;
            f.sample_rate = kAc3SampleRates[s[i + 4] >> 6];
            // Two consecutive codes share one bit rate, so a low-six-bit value of 28 becomes 14,
            // which is 384 kbit/s; values of 38 or more give 0.
            const uint32_t code = (s[i + 4] & 0x3F) / 2;
            f.bit_rate = code < 19 ? kAc3Rates[code] : 0;
            f.header_offset = i;
            return f;
        }
        const MpegHeader h = parse_mpeg_header(s, i);
        if (h.valid) return h.format;
    }
    return {};
}

AudioFormat lpcm_audio_format(uint32_t format_byte) {
    static const uint32_t kBits[] = {16, 20, 24, 0};
    static const uint32_t kRates[] = {48000, 96000, 44100, 32000};
    AudioFormat f;
    f.kind = AudioKind::Lpcm;
    // Byte 0x01 gives 16 bits, 48000 Hz and two channels; bit 3 is not read.
    f.sample_bits = kBits[(format_byte >> 6) & 3];
    f.sample_rate = kRates[(format_byte >> 4) & 3];
    f.channels = (format_byte & 7) + 1;
    return f;
}

uint64_t mpeg_audio_chain_end(std::span<const uint8_t> s, uint64_t first_header) {
    uint64_t at = first_header;
    while (at < s.size()) {
        const MpegHeader h = parse_mpeg_header(s, at);
        // Stops at a bad header, at a free-format frame whose length is unknown, or at a frame cut
        // off by the end.
        if (!h.valid || h.frame_bytes == 0 || at + h.frame_bytes > s.size()) break;
        at += h.frame_bytes;
    }
    // Trailing zero bytes after the last frame (an encoder's closing byte) are no fault.
    uint64_t rest = at;
    while (rest < s.size() && s[rest] == 0) ++rest;
    // With frames ending at 996 in a 1000-byte span, four zero bytes after them give 1000, and any
    // nonzero byte there gives 996.
    return rest == s.size() ? s.size() : at;
}

}  // namespace zentrova
