/*
 * Maps the header codes of MPEG-1 audio and AC-3 frames to bit rates, sampling rates and AC-3
 * frame sizes by lookup in fixed tables. Each function checks its codes against the table bounds
 * first and returns 0 for any code outside them, so a caller can take 0 as a header it cannot use.
 */
#include "mux/audio_frame_tables.h"

#include <array>

namespace zentrova {
namespace {

// ISO/IEC 11172-3 bit rates, kbit/s, by layer then bitrate_index.
constexpr std::array<std::array<uint16_t, 15>, 3> kMpegBitRates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
}};

// ATSC A/52 syncframe sizes in 16-bit words per frmsizecod pair, for 48, 44.1 and 32 kHz
// (44.1 kHz: the odd code of each pair is one word longer).
struct Ac3Row {
    uint16_t kbps;
    uint16_t words_48k;
    uint16_t words_44k;
    uint16_t words_32k;
};
constexpr std::array<Ac3Row, 19> kAc3Rows = {{
    {32, 64, 69, 96},        {40, 80, 87, 120},       {48, 96, 104, 144},
    {56, 112, 121, 168},     {64, 128, 139, 192},     {80, 160, 174, 240},
    {96, 192, 208, 288},     {112, 224, 243, 336},    {128, 256, 278, 384},
    {160, 320, 348, 480},    {192, 384, 417, 576},    {224, 448, 487, 672},
    {256, 512, 557, 768},    {320, 640, 696, 960},    {384, 768, 835, 1152},
    {448, 896, 975, 1344},   {512, 1024, 1114, 1536}, {576, 1152, 1253, 1728},
    {640, 1280, 1393, 1920},
}};

}  // namespace

uint32_t mpeg_audio_bit_rate_kbps(uint32_t layer, uint32_t bitrate_index) {
    // Row 0 holds Layer I, so layer 2 with bitrate_index 10 reads kMpegBitRates[1][10], 192
    // kbit/s. Index 0 (free format) yields the table's own 0.
    if (layer < 1 || layer > 3 || bitrate_index >= 15) return 0;
    return kMpegBitRates[layer - 1][bitrate_index];
}

uint32_t mpeg_audio_sampling_rate(uint32_t sampling_frequency) {
    constexpr std::array<uint32_t, 3> kRates = {44100, 48000, 32000};
    return sampling_frequency < 3 ? kRates[sampling_frequency] : 0;
}

uint32_t ac3_frame_bytes(uint32_t fscod, uint32_t frmsizecod) {
    // Two codes share each row, so the 19 rows cover codes 0 to 37.
    if (fscod > 2 || frmsizecod >= 2 * kAc3Rows.size()) return 0;
    const Ac3Row& row = kAc3Rows[frmsizecod / 2];
    uint32_t words = 0;
    if (fscod == 0) words = row.words_48k;
    // Example: fscod 1 with frmsizecod 9 reads row 4, 139 words, plus 1 for the odd code, giving
    // 140 words.
    if (fscod == 1) words = row.words_44k + (frmsizecod & 1u);
    if (fscod == 2) words = row.words_32k;
    // The rows count 16-bit words, so 140 words become 280 bytes.
    return 2 * words;
}

uint32_t ac3_bit_rate_kbps(uint32_t frmsizecod) {
    return frmsizecod < 2 * kAc3Rows.size() ? kAc3Rows[frmsizecod / 2].kbps : 0;
}

uint32_t ac3_sampling_rate(uint32_t fscod) {
    constexpr std::array<uint32_t, 3> kRates = {48000, 44100, 32000};
    return fscod < 3 ? kRates[fscod] : 0;
}

}  // namespace zentrova
