#include <gtest/gtest.h>

#include <array>

#include "bit_string.h"
#include "video/core/coefficient_coding.h"
#include "video/core/macroblock_coding.h"

namespace zentrova {
namespace {

using test::BitString;

std::string coefficient_bits(int run, int level, int table_one, bool mpeg1) {
    BitString w;
    std::string error;
    EXPECT_TRUE(write_coefficient(w, run, level, table_one, mpeg1, error)) << error;
    return w.bits;
}

TEST(CoefficientCoding, TableCodesAndEscapes) {
    struct Case {
        int run, level, table_one;
        bool mpeg1;
        const char* bits;
    };
    const Case cases[] = {
        {0, 1, 0, true, "110"},  // 11s
        {0, -1, 0, true, "111"},
        {1, 1, 0, true, "0110"},  // 011s
        {0, 1, 1, false, "100"},  // table one: 10s
        {31, 1, 0, false,
         "0000000000011011"
         "0"},  // longest run with a code
        // Outside the table's region: escape with the 6-bit run.
        {0, 41, 0, false,
         "000001"
         "000000"
         "000000101001"},
        {2, 6, 0, false,
         "000001"
         "000010"
         "000000000110"},
        {0, -41, 0, false,
         "000001"
         "000000"
         "111111010111"},
        // MPEG-1 escapes: one byte up to 127, two bytes beyond.
        {0, 100, 0, true,
         "000001"
         "000000"
         "01100100"},
        {0, 200, 0, true,
         "000001"
         "000000"
         "00000000"
         "11001000"},
        {0, -200, 0, true,
         "000001"
         "000000"
         "10000000"
         "00111000"},
        {5, -127, 0, true,
         "000001"
         "000101"
         "10000001"},
        // The MPEG-1 boundaries: one byte holds -127..127; 128..255 follow a zero byte,
        // -255..-128 a byte 0x80 and then level + 256. A lone 0x80 is not a level, so -128
        // takes the two-byte form.
        {0, 127, 0, true,
         "000001000000"
         "01111111"},
        {0, -127, 0, true,
         "000001000000"
         "10000001"},
        {0, 128, 0, true,
         "000001000000"
         "00000000"
         "10000000"},
        {0, -128, 0, true,
         "000001000000"
         "10000000"
         "10000000"},
        {0, 255, 0, true,
         "000001000000"
         "00000000"
         "11111111"},
        {0, -255, 0, true,
         "000001000000"
         "10000000"
         "00000001"},
        // MPEG-2: one 12-bit two's complement field whatever the size.
        {0, 127, 0, false,
         "000001000000"
         "000001111111"},
        {0, -128, 0, false,
         "000001000000"
         "111110000000"},
        {0, 256, 0, false,
         "000001000000"
         "000100000000"},
        {0, -256, 0, false,
         "000001000000"
         "111100000000"},
        {0, 2047, 0, false,
         "000001000000"
         "011111111111"},
        {0, -2047, 0, false,
         "000001000000"
         "100000000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coefficient_bits(c.run, c.level, c.table_one, c.mpeg1), c.bits)
            << "run " << c.run << " level " << c.level;
    }
}

TEST(CoefficientCoding, RangeViolationsAreReported) {
    BitString w;
    std::string error;
    EXPECT_FALSE(write_coefficient(w, 0, 256, 0, true, error));
    EXPECT_EQ(error, "AC value out of range (run=0, signed_level=256).");
    EXPECT_FALSE(write_coefficient(w, 0, -256, 0, true, error));
    EXPECT_EQ(error, "AC value out of range (run=0, signed_level=-256).");
    EXPECT_FALSE(write_coefficient(w, 0, -2048, 0, false, error));
    EXPECT_TRUE(write_coefficient(w, 0, 2047, 0, false, error));
    EXPECT_FALSE(write_coefficient(w, 64, 1, 0, false, error));
    EXPECT_EQ(error, "AC value out of range (run=64, signed_level=1).");
    EXPECT_FALSE(write_coefficient(w, 0, 0, 0, false, error));
    EXPECT_FALSE(write_dc(w, true, 256, true, error));
    EXPECT_EQ(error, "DC value out of range (256).");
    EXPECT_FALSE(write_dc(w, true, -2048, false, error));
    EXPECT_EQ(error, "DC value out of range (-2048).");
}

TEST(CoefficientCoding, DcDifferentials) {
    struct Case {
        bool luminance;
        int value;
        const char* bits;
    };
    const Case cases[] = {
        {true, 0, "100"},  // size 0
        {true, 1,
         "00"
         "1"},  // size 1
        {true, -1,
         "00"
         "0"},
        {true, 5,
         "101"
         "101"},  // size 3
        {true, -5,
         "101"
         "010"},  // -5 + 7 = 2
        {false, 0, "00"},
        {false, 255,
         "11111110"
         "11111111"},  // size 8
    };
    for (const Case& c : cases) {
        BitString w;
        std::string error;
        ASSERT_TRUE(write_dc(w, c.luminance, c.value, true, error));
        EXPECT_EQ(w.bits, c.bits) << c.value;
    }
}

TEST(CoefficientCoding, BlocksInScanOrder) {
    std::array<int16_t, 64> block{};
    block[0] = 3;
    BlockCodingOptions options;
    {
        // Intra with only a DC: differential, then end of block.
        BitString w;
        std::string error;
        int predictor = 1;
        ASSERT_TRUE(write_intra_block(w, block.data(), true, predictor, options, error));
        EXPECT_EQ(w.bits,
                  "01"
                  "10"
                  "10");  // size 2, value 2, EOB
        EXPECT_EQ(predictor, 3);
    }
    {
        // Non-intra: the first coefficient +1 at run 0 is the short code 1s.
        std::array<int16_t, 64> b{};
        b[0] = 1;
        b[1] = -1;  // zigzag position 1
        BitString w;
        std::string error;
        ASSERT_TRUE(write_non_intra_block(w, b.data(), options, error));
        EXPECT_EQ(w.bits,
                  "10"
                  "111"
                  "10");
    }
    {
        // Alternate scan visits raster 8 before raster 1.
        std::array<int16_t, 64> b{};
        b[8] = 1;
        BitString zigzag, alternate;
        std::string error;
        ASSERT_TRUE(write_non_intra_block(zigzag, b.data(), options, error));
        options.alternate_scan = 1;
        ASSERT_TRUE(write_non_intra_block(alternate, b.data(), options, error));
        EXPECT_EQ(zigzag.bits,
                  "01010"
                  "10");  // zigzag position 2: run 2
        EXPECT_EQ(alternate.bits,
                  "0110"
                  "10");  // alternate position 1: run 1
    }
}

TEST(CoefficientCoding, ScanPositionsFollowEitherScanOrder) {
    for (int alternate = 0; alternate < 2; ++alternate) {
        const auto& scan = kScanOrders[static_cast<size_t>(alternate)];
        // Every raster place alone lands on its own scan position.
        for (size_t n = 0; n < 64; ++n)
            EXPECT_EQ(scan_positions_of(uint64_t{1} << scan[n], alternate), uint64_t{1} << n)
                << "alternate " << alternate << " position " << n;
        // Mixed masks, rows full and empty among them, keep every place.
        for (const uint64_t raster : {uint64_t{0}, ~uint64_t{0}, uint64_t{0xFF00FF00FF00FF00},
                                      uint64_t{0x8000000000000001}, uint64_t{0x0123456789ABCDEF}}) {
            std::array<int16_t, 64> block{};
            uint64_t expected = 0;
            for (size_t n = 0; n < 64; ++n) {
                if (raster >> scan[n] & 1) {
                    expected |= uint64_t{1} << n;
                    // Multiples of 256 too: zero in their low byte, not zero at all.
                    const int magnitude = n % 4 < 2 ? 256 * int(n % 3 + 1) : int(n) + 1;
                    block[scan[n]] = static_cast<int16_t>(n % 2 ? -magnitude : magnitude);
                }
            }
            EXPECT_EQ(scan_positions_of(raster, alternate), expected) << std::hex << raster;
            EXPECT_EQ(nonzero_scan_positions(block.data(), alternate), expected)
                << std::hex << raster;
        }
    }
}

// The block writers take the table's codes in one step and leave escapes to
// write_coefficient: at the edges of the table (run 31 and 32, level 40 and 41, both signs,
// both tables and syntaxes) a block is the DC or first code, its pairs as write_coefficient
// writes them, and the end of block.
TEST(CoefficientCoding, BlockLevelsAtTheEdgesOfTheTable) {
    struct Pair {
        int run, level;
    };
    const std::array<std::array<Pair, 3>, 4> blocks = {{
        {{{0, 40}, {0, -41}, {1, 40}}},
        {{{1, -41}, {31, 1}, {0, 5}}},
        {{{32, -1}, {0, 6}, {0, -1}}},
        {{{26, 2}, {2, -5}, {10, 6}}},
    }};
    for (const bool mpeg1 : {true, false}) {
        for (const int table_one : {0, 1}) {
            if (mpeg1 && table_one) continue;  // MPEG-1 has one table
            const BlockCodingOptions options{mpeg1, table_one, 0};
            for (const auto& pairs : blocks) {
                for (const bool intra : {true, false}) {
                    std::array<int16_t, 64> block{};
                    std::string expected;
                    int n = intra ? 0 : -1;  // the scan position before the first pair
                    for (const Pair& pair : pairs) {
                        n += pair.run + 1;
                        block[kScanOrders[0][static_cast<size_t>(n)]] =
                            static_cast<int16_t>(pair.level);
                        const bool first = !intra && n == pair.run;
                        expected += first && pair.run == 0 && std::abs(pair.level) == 1
                                        ? std::string(pair.level < 0 ? "11" : "10")
                                        : coefficient_bits(pair.run, pair.level,
                                                           intra ? table_one : 0, mpeg1);
                    }
                    BitString w;
                    std::string error;
                    if (intra) {
                        int predictor = 0;  // DC 0: size 0
                        ASSERT_TRUE(
                            write_intra_block(w, block.data(), true, predictor, options, error));
                        expected = "100" + expected + (table_one ? "0110" : "10");
                    } else {
                        ASSERT_TRUE(write_non_intra_block(w, block.data(), options, error));
                        expected += "10";
                    }
                    EXPECT_EQ(w.bits, expected)
                        << "mpeg1 " << mpeg1 << " table " << table_one << " intra " << intra
                        << " first run " << pairs[0].run;
                }
            }
        }
    }
}

TEST(MacroblockCoding, AddressIncrementEscapes) {
    struct Case {
        int increment;
        const char* bits;
    };
    const Case cases[] = {
        {1, "1"},
        {33, "00000011000"},
        {34,
         "00000001000"
         "1"},
        {67,
         "00000001000"
         "00000001000"
         "1"},
    };
    for (const Case& c : cases) {
        BitString w;
        write_address_increment(w, c.increment);
        EXPECT_EQ(w.bits, c.bits) << c.increment;
    }
}

TEST(MacroblockCoding, TypesAndPatterns) {
    struct Case {
        int picture_type, mb_type;
        const char* bits;
    };
    const Case cases[] = {
        {1, 1, "1"},   {1, 17, "01"}, {2, 26, "00010"}, {2, 10, "1"},
        {2, 8, "001"}, {2, 2, "01"},  {2, 1, "00011"},  {3, 17, "000001"},
        {3, 12, "10"}, {3, 14, "11"}, {3, 4, "010"},    {3, 8, "0010"},
    };
    for (const Case& c : cases) {
        BitString w;
        write_macroblock_type(w, picture_type_from_code(c.picture_type), c.mb_type);
        EXPECT_EQ(w.bits, c.bits) << c.picture_type << "/" << c.mb_type;
    }
    BitString w;
    write_coded_block_pattern(w, 0);
    write_coded_block_pattern(w, 60);
    EXPECT_EQ(w.bits,
              "000000001"
              "111");
}

TEST(MacroblockCoding, MotionVectorComponents) {
    struct Case {
        int delta, f_code;
        const char* bits;
    };
    const Case cases[] = {
        {0, 1, "1"},
        {1, 1, "010"},
        {-1, 1, "011"},
        {-3, 2,
         "0011"
         "0"},  // motion_code -2, residual 0
        {3, 2,
         "0010"
         "0"},  // motion_code 2, residual 0
        {4, 2,
         "0010"
         "1"},
        {31, 1, "011"},  // wraps to -1 in the range of 32
        {-17, 1,
         "0000001101"
         "0"},  // wraps to +15
    };
    for (const Case& c : cases) {
        BitString w;
        write_motion_vector_component(w, c.delta, c.f_code);
        EXPECT_EQ(w.bits, c.bits) << c.delta;
    }
}

// The mode decision prices vectors with motion_vector_component_bits: it must count exactly
// what the writer writes, wrapped differences included.
TEST(MotionVectorCoding, BitCountEqualsWhatTheWriterWrites) {
    for (int f_code = 1; f_code <= 9; ++f_code) {
        const int range = 32 << (f_code - 1);
        for (int delta = -range + 1; delta<range; delta += f_code> 4 ? 7 : 1) {
            BitString w;
            write_motion_vector_component(w, delta, f_code);
            ASSERT_EQ(motion_vector_component_bits(delta, f_code), static_cast<int>(w.bits.size()))
                << "delta " << delta << " f_code " << f_code;
        }
    }
}

}  // namespace
}  // namespace zentrova
