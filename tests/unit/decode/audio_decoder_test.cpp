// Source audio decoders on hand-made input: which coding gets which decoder (and the words
// of a refusal), sample conversion at the edges of each PCM form, the downmix's levels, and
// chunk boundaries anywhere giving the same samples as one chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/audio_decoder.h"

namespace zentrova::decode {
namespace {

struct Coded {
    AudioCoding fields;
    std::vector<uint8_t> record;  // the format record
    // The coding with its record attached (taken when used: a Coded may have been copied).
    AudioCoding coding() const {
        AudioCoding c = fields;
        c.format_bytes = record;
        return c;
    }
};

// A WAVE format record; `extensible` wraps `tag` as the extensible record's sub-format.
Coded coding_of(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t block = 0,
                bool extensible = false, uint32_t mask = 0) {
    Coded c;
    c.record.assign(extensible ? 40 : 18, 0);
    if (extensible) {
        c.record[16] = 22;
        std::memcpy(c.record.data() + 20, &mask, 4);
        const uint8_t guid[16] = {static_cast<uint8_t>(tag),
                                  static_cast<uint8_t>(tag >> 8),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0x10,
                                  0,
                                  0x80,
                                  0,
                                  0,
                                  0xAA,
                                  0,
                                  0x38,
                                  0x9B,
                                  0x71};
        std::memcpy(c.record.data() + 24, guid, 16);
    }
    c.fields = {extensible ? kWaveExtensible : tag, channels, 48000, block, bits, {}};
    return c;
}

std::vector<int16_t> decode_all(AudioDecoder& d, const std::vector<uint8_t>& bytes,
                                const std::vector<size_t>& cuts = {}) {
    std::vector<int16_t> out;
    size_t at = 0;
    for (size_t cut : cuts) {
        EXPECT_TRUE(d.decode(std::span(bytes).subspan(at, cut - at), out).ok);
        at = cut;
    }
    EXPECT_TRUE(d.decode(std::span(bytes).subspan(at), out).ok);
    d.finish(out);
    return out;
}

constexpr uint8_t kDolbyAc3[16] = {0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                   0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
constexpr uint8_t kUnknown[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A stereo extensible record with a sub-format GUID of its own.
Coded other_guid(const uint8_t (&guid)[16]) {
    Coded c = coding_of(kWavePcm, 2, 16, 1, true, 3);
    std::memcpy(c.record.data() + 24, guid, 16);
    return c;
}

TEST(AudioDecoderChoice, EachCodingGetsItsDecoderOrAReason) {
    struct Case {
        Coded coded;
        const char* name;     // of the decoder, or empty
        const char* refusal;  // part of the refusal, or empty
        int channels;
    };
    const std::vector<Case> cases = {
        {coding_of(kWavePcm, 2, 16), "PCM 16-bit", "", 2},
        {coding_of(kWavePcm, 1, 8), "PCM 8-bit", "", 1},
        {coding_of(kWaveFloat, 2, 64), "PCM float 64-bit", "", 2},
        {coding_of(kWavePcm, 6, 24, 0, true, 0x3F), "PCM 24-bit, 6 channels downmixed to stereo",
         "", 2},
        {coding_of(kWaveFloat, 4, 32, 0, true, 0x33), "PCM float 32-bit, 4 channels downmixed", "",
         2},
        {coding_of(kWaveMsAdpcm, 2, 4, 1024), "MS ADPCM", "", 2},
        {coding_of(kWaveImaAdpcm, 1, 4, 512), "IMA ADPCM", "", 1},
        {coding_of(kWaveMpegLayer3, 2, 0, 1), "MPEG audio Layer 3 (libmpg123)", "", 2},
        {coding_of(kWaveMpeg, 1, 0, 1), "MPEG audio (libmpg123)", "", 1},
        {coding_of(kWaveAc3, 6, 0, 1, true, 0x3F), "AC-3 (liba52)", "", 2},
        {coding_of(kWavePcm, 2, 12), "", "PCM samples of 12 bits cannot be read", 0},
        {coding_of(kWaveImaAdpcm, 3, 4, 1024), "", "IMA ADPCM with 3 channels", 0},
        {coding_of(kWaveMsAdpcm, 2, 4, 14), "", "14-byte blocks cannot be read", 0},
        {coding_of(0x0161, 2, 16), "", "audio of format 0x0161 needs a decoder", 0},
        {coding_of(0x1234, 2, 16, 0, true), "", "audio of format 0x1234 needs a decoder", 0},
        {other_guid(kDolbyAc3), "AC-3 (liba52)", "", 2},
        {other_guid(kUnknown), "", "names a sub-format this program does not know", 0},
    };
    for (const Case& c : cases) {
        const AudioDecoderChoice choice = choose_audio_decoder(c.coded.coding());
        if (*c.name) {
            ASSERT_TRUE(choice.decoder) << c.name << ": " << choice.refusal;
            EXPECT_EQ(choice.decoder->name().rfind(c.name, 0), 0u) << choice.decoder->name();
            EXPECT_EQ(choice.decoder->channels(), c.channels) << c.name;
        } else {
            EXPECT_FALSE(choice.decoder) << c.refusal;
            EXPECT_NE(choice.refusal.find(c.refusal), std::string::npos) << choice.refusal;
        }
    }
}

TEST(PcmAudioDecoder, SamplesAtTheEdgesOfEachForm) {
    struct Case {
        Coded coded;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> samples;
    };
    auto f32 = [](float v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    std::vector<uint8_t> floats;
    for (float v : {1.0f, -1.0f, 1.5f, NAN, 0.5f, -0.25f}) {
        const auto b = f32(v);
        floats.insert(floats.end(), b.begin(), b.end());
    }
    const std::vector<Case> cases = {
        {coding_of(kWavePcm, 1, 8), {0x00, 0x80, 0xFF}, {-32768, 0, 32512}},
        // 24 bits rounded to the nearest 16-bit value, the top clipped.
        {coding_of(kWavePcm, 1, 24),
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x7F, 0x00, 0x00},
         {32767, -32768, 1, 0}},
        {coding_of(kWavePcm, 2, 32),
         {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0, 0, 0, 0},
         {32767, -32768, 1, 0}},
        {coding_of(kWaveFloat, 2, 32), floats, {32767, -32768, 32767, 0, 16384, -8192}},
    };
    for (const Case& c : cases) {
        AudioDecoderChoice choice = choose_audio_decoder(c.coded.coding());
        ASSERT_TRUE(choice.decoder) << choice.refusal;
        EXPECT_EQ(decode_all(*choice.decoder, c.bytes), c.samples) << choice.decoder->name();
    }
}

TEST(PcmAudioDecoder, DownmixLevels) {
    // 5.1 at full scale on one speaker at a time: fronts to their side, centre and surrounds
    // 3 dB down, LFE left out, the whole scaled by 1 / (1 + 2 * 0.707) so nothing clips.
    AudioDecoderChoice choice = choose_audio_decoder(coding_of(kWavePcm, 6, 16).coding());
    ASSERT_TRUE(choice.decoder);
    std::vector<uint8_t> bytes;
    for (int speaker = 0; speaker < 6; ++speaker)
        for (int c = 0; c < 6; ++c) {
            const int16_t v = c == speaker ? 32767 : 0;
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
    const std::vector<int16_t> out = decode_all(*choice.decoder, bytes);
    const int full = static_cast<int>(std::lround(32767 / (1 + 2 * 0.70710678)));
    const int side = static_cast<int>(std::lround(32767 * 0.70710678 / (1 + 2 * 0.70710678)));
    const std::vector<int> expected = {full, 0, 0, full, side, side, 0, 0, side, 0, 0, side};
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1) << i;
}

TEST(AudioDecoders, ChunkBoundariesAnywhereGiveTheSameSamples) {
    // Blocks and sample frames cut across chunks at random points, and a last block cut
    // short: every split decodes to what the whole stream gives.
    std::mt19937 rng(7);
    struct Case {
        Coded coded;
        size_t bytes;
    };
    const std::vector<Case> cases = {{coding_of(kWavePcm, 3, 24), 3 * 3 * 500},
                                     {coding_of(kWaveMsAdpcm, 2, 4, 256), 256 * 6 + 100},
                                     {coding_of(kWaveImaAdpcm, 2, 4, 256), 256 * 6 + 100}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.bytes);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        AudioDecoderChoice choice = choose_audio_decoder(c.coded.coding());
        ASSERT_TRUE(choice.decoder) << choice.refusal;
        const std::vector<int16_t> whole = decode_all(*choice.decoder, bytes);
        EXPECT_FALSE(whole.empty()) << choice.decoder->name();
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<size_t> cuts;
            for (size_t at = 1 + rng() % 200; at < bytes.size(); at += 1 + rng() % 300)
                cuts.push_back(at);
            choice.decoder->restart();
            EXPECT_EQ(decode_all(*choice.decoder, bytes, cuts), whole) << choice.decoder->name();
        }
        // The length the coding fixes is the length decoded.
        EXPECT_EQ(choice.decoder->frames_in(bytes.size()) * choice.decoder->channels(),
                  static_cast<int64_t>(whole.size()))
            << choice.decoder->name();
    }
}

}  // namespace
}  // namespace zentrova::decode
