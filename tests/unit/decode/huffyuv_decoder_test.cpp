// The HuffYUV decoder on hand-made streams: format bytes it must refuse, codes long enough to
// miss the fast lookup, the word order of the bit stream, and frames cut short. Its pictures
// are compared with ffmpeg's own decode in the conformance suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/huffyuv_decoder.h"
#include "decode/video_decoder.h"

namespace zentrova::decode {
namespace {

// Three tables where every difference has an 8-bit code: the code of a value is the value.
std::vector<uint8_t> flat_tables() {
    std::vector<uint8_t> t;
    for (int i = 0; i < 3; ++i) {
        t.push_back(0x08);  // length 8, count in the next byte
        t.push_back(255);
        t.push_back(0x28);  // length 8, once
    }
    return t;
}

std::vector<uint8_t> extra(uint8_t method, uint8_t bits, uint8_t flags,
                           const std::vector<uint8_t>& tables = flat_tables()) {
    std::vector<uint8_t> e(4 + tables.size());
    e[0] = method;
    e[1] = bits;
    e[2] = flags;
    std::copy(tables.begin(), tables.end(), e.begin() + 4);
    return e;
}

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> extra;
    uint16_t bit_count;
    uint32_t width;
    const char* says;
};

class HuffyuvRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HuffyuvRefusal, SaysWhy) {
    const RefusalCase& c = GetParam();
    const DecoderChoice choice =
        choose_video_decoder({code_of("HFYU"), c.width, 32, c.bit_count, c.extra});
    EXPECT_EQ(choice.decoder, nullptr);
    EXPECT_NE(choice.refusal.find(c.says), std::string::npos) << choice.refusal;
}

// Lengths 1 for all 256 values: far more codes than one bit can tell apart.
std::vector<uint8_t> overfull_tables() {
    return {0x01, 255, 0x21, 0x01, 255, 0x21, 0x01, 255, 0x21};
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HuffyuvRefusal,
    ::testing::Values(
        RefusalCase{"no_tables", {}, 16, 32, "HuffYUV 1.x files without their tables"},
        RefusalCase{"tables_per_frame", extra(0, 16, 0x40), 16, 32, "change from frame to frame"},
        RefusalCase{"yv12", extra(0, 12, 0x20), 12, 32, "12 bits per pixel"},
        RefusalCase{"unknown_prediction", extra(3, 16, 0x20), 16, 32, "prediction 3"},
        RefusalCase{"rgb_median", extra(0x42, 24, 0x20), 24, 32, "no median"},
        RefusalCase{"yuy2_odd_width", extra(0, 16, 0x20), 16, 33, "even width"},
        RefusalCase{"tables_cut_short", extra(0, 16, 0x20, {0x08, 255, 0x28, 0x08}), 16, 32,
                    "cut short"},
        RefusalCase{"too_many_lengths", extra(0, 16, 0x20, {0x08, 255, 0x48}), 16, 32,
                    "more than 256"},
        RefusalCase{"not_a_prefix_code", extra(0, 16, 0x20, overfull_tables()), 16, 32,
                    "prefix code"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HuffyuvCodeTable, FindsCodesLongerThanTheFastLookup) {
    // Value k (k < 19) has length k + 1, value 19 and 20 length 20: handed out from the
    // longest, the codes are k zeros and a one, 20 zeros for 19, 19 zeros and a one for 20.
    std::array<uint8_t, 256> lengths{};
    for (int k = 0; k < 20; ++k) lengths[static_cast<size_t>(k)] = static_cast<uint8_t>(k + 1);
    lengths[20] = 20;
    HuffyuvDecoder::CodeTable table;
    ASSERT_EQ(table.build(lengths), "");
    for (uint32_t k = 0; k < 19; ++k) {
        const auto m = table.match((0x80000000u >> k) | 0x5u);  // trailing bits are the next code
        EXPECT_EQ(m.symbol, k);
        EXPECT_EQ(m.length, k + 1);
    }
    EXPECT_EQ(table.match(0).symbol, 19);
    EXPECT_EQ(table.match(0).length, 20);
    EXPECT_EQ(table.match(1u << 12).symbol, 20);
    EXPECT_EQ(table.match(1u << 12).length, 20);
}

// A 4x2 YUY2 frame, left prediction, with the flat tables. The stream is 32-bit
// little-endian words read from the highest bit: the first word holds the first pair as
// YUY2 bytes; each later word holds four differences, the first in its highest byte.
std::vector<uint8_t> small_yuy2_frame() {
    std::vector<uint8_t> f{16, 128, 20, 130};
    for (int pair = 0; pair < 3; ++pair) {
        for (uint8_t b : {3, 1, 2, 1}) f.push_back(b);  // read as Y 1, Cb 2, Y 1, Cr 3
    }
    return f;
}

TEST(HuffyuvFrames, LeftPredictionRunsOnAcrossRows) {
    const DecoderChoice choice =
        choose_video_decoder({code_of("HFYU"), 4, 2, 16, extra(0, 16, 0x20)});
    ASSERT_NE(choice.decoder, nullptr) << choice.refusal;
    EXPECT_EQ(choice.decoder->name(), "HuffYUV YUY2, left prediction");
    YuvPicture yuv;
    std::vector<uint8_t> unused(64);
    const std::vector<uint8_t> frame = small_yuy2_frame();
    ASSERT_TRUE(choice.decoder->decode(frame, {unused.data(), 12, &yuv}).ok);
    ASSERT_TRUE(yuv.valid);
    const uint8_t luma[2][4] = {{16, 20, 21, 22}, {23, 24, 25, 26}};
    const uint8_t cb[2][2] = {{128, 130}, {132, 134}};
    const uint8_t cr[2][2] = {{130, 133}, {136, 139}};
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(yuv.planes[0][row * yuv.strides[0] + x], luma[row][x]) << row << "," << x;
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(yuv.planes[1][row * yuv.strides[1] + x], cb[row][x]) << row << "," << x;
            EXPECT_EQ(yuv.planes[2][row * yuv.strides[2] + x], cr[row][x]) << row << "," << x;
        }
    }
}

TEST(HuffyuvFrames, FrameCutShortSaysSo) {
    for (const auto& [bits, method] :
         {std::pair<uint8_t, uint8_t>{16, 2}, {24, 0x41}, {32, 0x40}}) {
        const DecoderChoice choice =
            choose_video_decoder({code_of("HFYU"), 64, 48, bits, extra(method, bits, 0x20)});
        ASSERT_NE(choice.decoder, nullptr) << choice.refusal;
        std::vector<uint8_t> pixels(64 * 3 * 48);
        const std::vector<uint8_t> frame(400, 0x5A);
        const DecodeResult r = choice.decoder->decode(frame, {pixels.data(), 64 * 3, nullptr});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("ends before its last pixel"), std::string::npos) << r.message;
    }
}

}  // namespace
}  // namespace zentrova::decode
