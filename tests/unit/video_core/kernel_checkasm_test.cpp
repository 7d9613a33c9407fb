// Test bench in the manner of checkasm: every vector kernel of every instruction-set level
// against its plain C++ twin (bit for bit, on random and extreme inputs), and the fixed
// arithmetic against the reference one (within one step where they differ).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/scoped_environment.h"
#include "video/core/kernels.h"

namespace zentrova {
namespace {

using Block = std::array<int16_t, 64>;

template <typename F>
const void* address(F f) {
    // Function pointers of different signatures become const void*, so one vector can compare
    // whole tables.
    return reinterpret_cast<const void*>(f);
}

// The slots of a table in a fixed order, for comparisons of whole tables.
std::vector<const void*> slots(const KernelTable& k) {
    // The order of this list is what kArithmeticSlots indexes. Slot 0 is forward_dct, 1
    // inverse_dct, 2 sad, 9 residual_dct_pair, 11 quantise_intra and 12 quantise_non_intra.
    // Reordering the list means updating those indices.
    return {address(k.forward_dct),
            address(k.inverse_dct),
            address(k.sad),
            address(k.sse),
            address(k.sse_bidirectional),
            address(k.variance),
            address(k.satd),
            address(k.make_prediction),
            address(k.subtract_prediction),
            address(k.residual_dct_pair),
            address(k.add_prediction),
            address(k.quantise_intra),
            address(k.quantise_non_intra),
            address(k.dequantise_intra),
            address(k.dequantise_non_intra),
            address(k.sad_half_cross)};
}

// The slots whose arithmetic differs between fixed and reference (the others are exact).
constexpr size_t kArithmeticSlots[] = {0, 1, 2, 9, 11, 12};

// Runs for every instruction-set level above C that this processor has and that adds
// kernels of its own: `fast` is the fixed table of that level, `fixed_c` its C++ twins.
class KernelBench : public ::testing::TestWithParam<CpuLevel> {
  protected:
    void SetUp() override {
        // A level above what the processor reports cannot be run, so the test is skipped rather
        // than failed.
        if (!level_at_most(GetParam(), detected_cpu_level())) {
            GTEST_SKIP() << cpu_level_name(GetParam()) << " not available here";
        }
        // The level below is found by decrementing the enum. This relies on CpuLevel values being
        // consecutive and on the parameter never being c; the suite is instantiated only with
        // sse2, avx2 and avx512.
        const auto below = static_cast<CpuLevel>(static_cast<int>(GetParam()) - 1);
        // A level whose fixed table matches the level below slot for slot adds nothing to compare,
        // so its tests are skipped.
        if (slots(fast) == slots(kernels_for(Arithmetic::fixed, below))) {
            GTEST_SKIP() << cpu_level_name(GetParam()) << " has no video kernels of its own";
        }
    }
    // These initialisers run when the fixture is constructed, before SetUp, so fast already exists
    // when SetUp compares it. fast may name a level the processor lacks, but then the test is
    // skipped before any kernel runs.
    KernelTable ref = kernels_for(Arithmetic::reference, CpuLevel::c);
    KernelTable fixed_c = kernels_for(Arithmetic::fixed, CpuLevel::c);
    KernelTable fast = kernels_for(Arithmetic::fixed, GetParam());
    // The seed is fixed, and gtest builds a fresh fixture for each test, so every test replays the
    // same random sequence and a failure reproduces.
    std::mt19937 rng{20261216};

    // A new distribution is made per call, with both bounds inclusive.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    Block random_block(int lo, int hi) {
        Block b;
        for (auto& v : b) v = static_cast<int16_t>(uniform(lo, hi));
        return b;
    }

    // Blocks that push the arithmetic to its edges: constants at the limits, alternating
    // signs, checkerboards, single spikes.
    std::vector<Block> extreme_blocks(int lo, int hi) {
        // The list holds 5 constant blocks, 3 patterns and 14 single spikes (7 positions with lo
        // and hi), 22 blocks in all.
        std::vector<Block> blocks;
        for (int v : {0, lo, hi, 1, -1}) {
            Block b;
            b.fill(static_cast<int16_t>(v));
            blocks.push_back(b);
        }
        Block alternate, checker, stripes;
        for (int i = 0; i < 64; ++i) {
            alternate[i] = static_cast<int16_t>(i % 2 ? lo : hi);
            // i / 8 + i has the parity of row + column, since i = 8 * row + column, so checker is
            // a true checkerboard. stripes alternates whole rows and alternate alternates every
            // sample in reading order.
            checker[i] = static_cast<int16_t>(((i / 8) + i) % 2 ? lo : hi);
            stripes[i] = static_cast<int16_t>((i / 8) % 2 ? lo : hi);
        }
        blocks.insert(blocks.end(), {alternate, checker, stripes});
        // The spikes sit at DC, at both ends of the first row, at the start and second sample of
        // the second row, in the middle and at the last coefficient.
        for (int pos : {0, 1, 7, 8, 9, 27, 63}) {
            for (int v : {lo, hi}) {
                Block b{};
                b[pos] = static_cast<int16_t>(v);
                blocks.push_back(b);
            }
        }
        return blocks;
    }

    std::vector<Block> test_blocks(int lo, int hi, int random_count) {
        std::vector<Block> blocks = extreme_blocks(lo, hi);
        // Extreme blocks come first, then random_count random ones, so every caller gets 22 +
        // random_count blocks.
        for (int i = 0; i < random_count; ++i) blocks.push_back(random_block(lo, hi));
        return blocks;
    }
};

// Every slot at this level must be set. In the arithmetic-dependent slots, the reference table
// keeps its C++ kernel and the C++ fixed and reference kernels differ. In every other slot both
// arithmetics share one pointer, at this level and in C. At sse2 each fixed slot must also have
// its own vector kernel.
TEST_P(KernelBench, EachArithmeticKeepsItsOwnKernelsAndSharesTheExactTwins) {
    const std::vector<const void*> fixed_slots = slots(fast);
    const std::vector<const void*> reference_slots =
        slots(kernels_for(Arithmetic::reference, GetParam()));
    const std::vector<const void*> c_reference = slots(ref);
    const std::vector<const void*> c_fixed = slots(fixed_c);
    for (size_t i = 0; i < fixed_slots.size(); ++i) {
        EXPECT_NE(fixed_slots[i], nullptr) << "slot " << i;
        const bool differs = std::find(std::begin(kArithmeticSlots), std::end(kArithmeticSlots),
                                       i) != std::end(kArithmeticSlots);
        if (differs) {
            // The reference arithmetic has no vector twins: it stays its C++ kernel.
            EXPECT_EQ(reference_slots[i], c_reference[i]) << "slot " << i;
            EXPECT_NE(c_fixed[i], c_reference[i]) << "slot " << i;
        } else {
            EXPECT_EQ(reference_slots[i], fixed_slots[i]) << "slot " << i;
            EXPECT_EQ(c_fixed[i], c_reference[i]) << "slot " << i;
        }
        if (GetParam() == CpuLevel::sse2) {
            EXPECT_NE(fixed_slots[i], c_fixed[i]) << "slot " << i << " has no SSE2 twin";
        }
    }
}

using test::ScopedEnvironment;

// Without overrides the arithmetic follows the processor: reference only when nothing above C is
// detected. ZENTROVA_ARITHMETIC wins over ZENTROVA_KERNELS, and an unrecognised value falls back
// to the default.
TEST(CpuDispatch, EnvironmentChoosesTheArithmeticAndCapsTheLevel) {
    const Arithmetic by_processor =
        detected_cpu_level() == CpuLevel::c ? Arithmetic::reference : Arithmetic::fixed;
    struct Case {
        const char* arithmetic;
        const char* kernels;
        Arithmetic expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, by_processor},
        {"reference", nullptr, Arithmetic::reference},
        {"fixed", nullptr, Arithmetic::fixed},
        {nullptr, "reference", Arithmetic::reference},  // the older spelling
        {"fixed", "reference", Arithmetic::fixed},      // the new variable wins
        {"fast", nullptr, by_processor},                // unknown values are ignored
    };
    for (const Case& c : cases) {
        ScopedEnvironment arithmetic("ZENTROVA_ARITHMETIC", c.arithmetic);
        ScopedEnvironment kernels("ZENTROVA_KERNELS", c.kernels);
        ScopedEnvironment cpu("ZENTROVA_CPU", "c");  // the cap never changes the arithmetic
        EXPECT_EQ(active_arithmetic(), c.expected)
            << (c.arithmetic ? c.arithmetic : "-") << " " << (c.kernels ? c.kernels : "-");
    }
    // A requested level is honoured only if the processor has it; otherwise the detected level is
    // used. A name the parser does not know also gives the detected level.
    for (CpuLevel level : kCpuLevels) {
        ScopedEnvironment cpu("ZENTROVA_CPU", cpu_level_name(level));
        EXPECT_EQ(active_cpu_level(),
                  level_at_most(level, detected_cpu_level()) ? level : detected_cpu_level());
        EXPECT_EQ(parse_cpu_level(cpu_level_name(level)), level);
    }
    ScopedEnvironment unknown("ZENTROVA_CPU", "neon");
    EXPECT_EQ(active_cpu_level(), detected_cpu_level());
}

// ---- transforms ---------------------------------------------------------------------------

TEST_P(KernelBench, ForwardDctEqualsItsCTwin) {
    // The ranges cover residuals, coefficients and full 16-bit extremes, so the vector code must
    // match its twin even where saturation and wrapping happen.
    for (auto [lo, hi] : {std::pair{-255, 255}, std::pair{-2048, 2047}, std::pair{-32768, 32767}}) {
        for (Block b : test_blocks(lo, hi, 300)) {
            Block expected = b;
            fixed_c.forward_dct(expected.data());
            fast.forward_dct(b.data());
            ASSERT_EQ(b, expected) << "range " << lo << ".." << hi;
        }
    }
}

// This uses only residual-range inputs: 2022 blocks, 129408 coefficients. Each must be within one
// of the reference, and more than 116467 of them must be exactly equal.
TEST_P(KernelBench, FastForwardDctIsWithinOneOfReferenceForResiduals) {
    int coefficients = 0, equal = 0;
    for (const Block& input : test_blocks(-255, 255, 2000)) {
        Block a = input, b = input;
        ref.forward_dct(a.data());
        fast.forward_dct(b.data());
        for (int i = 0; i < 64; ++i) {
            ASSERT_LE(std::abs(a[i] - b[i]), 1) << "coefficient " << i;
            ++coefficients;
            equal += a[i] == b[i];
        }
    }
    // coefficients * 9 / 10 uses integer division: 129408 * 9 / 10 truncates to 116467.
    EXPECT_GT(equal, coefficients * 9 / 10) << "most coefficients are equal";
}

// residual_dct_pair(p0, p1, p2, p3, lx, a, b) must equal subtract_prediction of p0 with p1 then
// forward_dct into a, and the same for p2 and p3 into b. Both are checked within one table, since
// the two arithmetics may differ from each other.
TEST_P(KernelBench, ResidualDctPairIsSubtractionThenForwardDctOfItsOwnTable) {
    // Two blocks at independent places of 8-bit pictures with line length lx, among them the
    // extreme residuals -255 and 255, pictures overlapping each other and blocks side by side.
    constexpr int lx = 40;
    std::vector<uint8_t> pictures(4 * lx * 8);
    for (int trial = 0; trial < 400; ++trial) {
        for (auto& v : pictures) {
            const int kind = uniform(0, 9);
            // One value in ten is 0 and one in ten is 255, so residuals of -255 and 255 turn up
            // often.
            v = static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : uniform(0, 255));
        }
        const uint8_t* base = pictures.data();
        const uint8_t* p[4];
        // Each block starts in one of four 8-line bands, at a column from 0 to 24. Since 24 + 16 =
        // 40, a block and its neighbour 8 to the right still fit in lx.
        for (auto& q : p) q = base + uniform(0, 3) * lx * 8 + uniform(0, lx - 16);
        if (trial % 2) {
            // Side by side, as the two left and right luminance blocks are.
            p[2] = p[0] + 8;
            p[3] = p[1] + 8;
        }
        for (const KernelTable* k : {&ref, &fast}) {
            Block a, b, expected_a, expected_b;
            k->residual_dct_pair(p[0], p[1], p[2], p[3], lx, a.data(), b.data());
            k->subtract_prediction(p[0], p[1], lx, expected_a.data());
            k->forward_dct(expected_a.data());
            k->subtract_prediction(p[2], p[3], lx, expected_b.data());
            k->forward_dct(expected_b.data());
            ASSERT_EQ(a, expected_a) << (k == &ref ? "reference" : "fast") << " trial " << trial;
            ASSERT_EQ(b, expected_b) << (k == &ref ? "reference" : "fast") << " trial " << trial;
        }
    }
}

// For each vertical frequency k, every residual column takes the sign of that frequency's cosine.
// All residual magnitudes are 255, so the column outputs of row k are at their largest.
TEST_P(KernelBench, ResidualDctPairHoldsOnTheLargestResidualOfEveryFrequency) {
    // Residuals of +-255 whose signs follow one vertical frequency k, the same in every
    // column (all of the other column of the pair negated or not): every column output of
    // row k is then at its largest, and so are the sums of two of them that a row stage may
    // form before its products.
    constexpr int lx = 8;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 8; ++k) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<uint8_t> prediction(8 * lx), current(8 * lx);
            for (int i = 0; i < 8; ++i) {
                const bool up = std::cos((2 * i + 1) * k * pi / 16) > 0;
                for (int x = 0; x < 8; ++x) {
                    // Pattern 1 negates columns 4..7 and pattern 3 the odd columns; with bit 0
                    // clear no column is negated.
                    const bool flip = (pattern & 1) != 0 && (pattern & 2 ? x % 2 : x >= 4);
                    const bool positive = up != flip;
                    current[i * lx + x] = positive ? 255 : 0;
                    prediction[i * lx + x] = positive ? 0 : 255;
                }
            }
            for (const KernelTable* t : {&ref, &fast}) {
                for (bool swapped : {false, true}) {
                    const uint8_t* p = (swapped ? current : prediction).data();
                    const uint8_t* c = (swapped ? prediction : current).data();
                    Block a, b, expected;
                    // The second block takes the same two pictures the other way round, so its
                    // residual is the first one with the opposite sign. swapped then exchanges
                    // which picture plays which role.
                    t->residual_dct_pair(p, c, c, p, lx, a.data(), b.data());
                    t->subtract_prediction(p, c, lx, expected.data());
                    t->forward_dct(expected.data());
                    ASSERT_EQ(a, expected) << "k " << k << " pattern " << pattern;
                    t->subtract_prediction(c, p, lx, expected.data());
                    t->forward_dct(expected.data());
                    ASSERT_EQ(b, expected) << "k " << k << " pattern " << pattern;
                }
            }
        }
    }
}

TEST_P(KernelBench, InverseDctEqualsItsCTwin) {
    // Besides the coefficient range and the 16-bit extremes, a narrow -40..40 range gives blocks
    // of small values.
    for (auto [lo, hi] : {std::pair{-2048, 2047}, std::pair{-32768, 32767}, std::pair{-40, 40}}) {
        for (Block b : test_blocks(lo, hi, 300)) {
            Block expected = b;
            fixed_c.inverse_dct(expected.data());
            fast.inverse_dct(b.data());
            ASSERT_EQ(b, expected) << "range " << lo << ".." << hi;
        }
    }
}

// The reconstruction copies the prediction for blocks outside the coded block pattern
// instead of transforming them: that is only exact while every table turns a block without
// levels (in MPEG-2 the mismatch control leaves a 1 in the last coefficient) into zeros.
TEST(InverseDct, BlocksWithoutLevelsRebuildAsThePredictionInEveryTable) {
    // Runs over every available level of both arithmetics, since any table may be the one the
    // reconstruction uses.
    for (Arithmetic arithmetic : {Arithmetic::fixed, Arithmetic::reference}) {
        for (CpuLevel level : kCpuLevels) {
            if (!level_at_most(level, detected_cpu_level())) continue;
            const KernelTable k = kernels_for(arithmetic, level);
            for (bool mpeg1 : {true, false}) {
                const QuantiserSetup setup = make_quantiser_setup(mpeg1);
                for (int mquant : {1, 2, 31, 62, 112}) {
                    const Block levels{};
                    Block block;
                    // A block of zero levels goes through the non-intra dequantiser, so any value
                    // it leaves behind, for mpeg1 and for mpeg2 and for each mquant, reaches the
                    // inverse transform.
                    k.dequantise_non_intra(levels.data(), block.data(), setup, mquant);
                    k.inverse_dct(block.data());
                    EXPECT_EQ(block, Block{})
                        << arithmetic_name(arithmetic) << " " << cpu_level_name(level)
                        << (mpeg1 ? " mpeg1" : " mpeg2") << " mquant " << mquant;
                }
            }
        }
    }
}

TEST_P(KernelBench, FastInverseDctStaysCloseToReferenceOnCodedBlocks) {
    // Blocks as the encoder meets them: transforms of residuals, coarsely quantised.
    int worst = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        Block coef = random_block(-255, 255);
        ref.forward_dct(coef.data());
        const int step = uniform(1, 40);
        // Integer division truncates towards zero, so each coefficient drops to a multiple of step
        // nearer zero, as a coarse quantiser leaves it.
        for (auto& c : coef) c = static_cast<int16_t>(c / step * step);
        Block a = coef, b = coef;
        ref.inverse_dct(a.data());
        fast.inverse_dct(b.data());
        for (int i = 0; i < 64; ++i)
            worst = std::max(worst, std::abs(a[i] - std::clamp<int>(b[i], -256, 255)));
    }
    EXPECT_LE(worst, 1);
}

// ---- quantisation -------------------------------------------------------------------------

TEST_P(KernelBench, QuantisersEqualTheirCTwinsAndStayWithinOneStepOfReference) {
    // For each mquant from 1 to 112 the vector quantisers must equal their C++ twins exactly and
    // stay within one of the reference. Intra DC may reach 2047, and every other level must stay
    // within setup.level_limit.
    for (bool mpeg1 : {true, false}) {
        const QuantiserSetup setup = make_quantiser_setup(mpeg1);
        int levels = 0, different = 0;
        for (int mquant = 1; mquant <= 112; ++mquant) {
            for (int precision = 0; precision < 4; ++precision) {
                const auto intra_blocks = test_blocks(-1023, 1023, 8);
                for (const Block& x : intra_blocks) {
                    Block a{}, b{}, m{};
                    ref.quantise_intra(x.data(), a.data(), precision, setup, mquant);
                    // The intra quantiser must report 1 for every block, even one whose levels are
                    // all zero.
                    EXPECT_EQ(fast.quantise_intra(x.data(), b.data(), precision, setup, mquant), 1);
                    fixed_c.quantise_intra(x.data(), m.data(), precision, setup, mquant);
                    ASSERT_EQ(b, m) << "mquant " << mquant;
                    for (int i = 0; i < 64; ++i) {
                        ASSERT_LE(std::abs(a[i] - b[i]), 1) << "mquant " << mquant << " i " << i;
                        ASSERT_LE(std::abs(b[i]), i == 0 ? 2047 : setup.level_limit);
                        different += a[i] != b[i];
                        ++levels;
                    }
                }
            }
            for (const Block& x : test_blocks(-2047, 2047, 30)) {
                Block a{}, b{}, m{};
                const int flag_ref = ref.quantise_non_intra(x.data(), a.data(), setup, mquant);
                const int flag_fast = fast.quantise_non_intra(x.data(), b.data(), setup, mquant);
                fixed_c.quantise_non_intra(x.data(), m.data(), setup, mquant);
                ASSERT_EQ(b, m) << "mquant " << mquant;
                // Each non-intra quantiser's return value must be exactly whether its own output
                // holds any non-zero level.
                EXPECT_EQ(flag_fast, std::any_of(b.begin(), b.end(), [](int v) { return v != 0; }));
                EXPECT_EQ(flag_ref, std::any_of(a.begin(), a.end(), [](int v) { return v != 0; }));
                for (int i = 0; i < 64; ++i) {
                    ASSERT_LE(std::abs(a[i] - b[i]), 1) << "mquant " << mquant << " i " << i;
                    ASSERT_LE(std::abs(b[i]), setup.level_limit);
                    different += a[i] != b[i];
                    ++levels;
                }
            }
        }
        // Fewer than one level in twenty may differ from the reference, summed over all mquant,
        // precisions and blocks of one setup.
        EXPECT_LT(different, levels / 20) << "only a few per cent of levels differ";
    }
}

// Destination equal to source must give the same levels as separate buffers. The intra DC in
// particular must be read before the loop overwrites it.
TEST_P(KernelBench, FastQuantisersWorkInPlace) {
    const QuantiserSetup setup = make_quantiser_setup(false);
    const Block x = random_block(-1000, 1000);
    Block expected{}, in_place = x;
    fast.quantise_intra(x.data(), expected.data(), 1, setup, 7);
    fast.quantise_intra(in_place.data(), in_place.data(), 1, setup, 7);
    EXPECT_EQ(in_place, expected);
    in_place = x;
    fast.quantise_non_intra(x.data(), expected.data(), setup, 7);
    fast.quantise_non_intra(in_place.data(), in_place.data(), setup, 7);
    EXPECT_EQ(in_place, expected);
}

TEST_P(KernelBench, FastDequantisersEqualReference) {
    for (bool mpeg1 : {true, false}) {
        const QuantiserSetup setup = make_quantiser_setup(mpeg1);
        for (int mquant = 1; mquant <= 112; ++mquant) {
            std::vector<Block> inputs = test_blocks(-2047, 2047, 10);
            // The dequantisers also see the 16-bit extremes, which the quantisers never produce,
            // and the reference and vector code must agree on them too.
            for (const Block& b : extreme_blocks(-32768, 32767)) inputs.push_back(b);
            for (int i = 0; i < 10; ++i) inputs.push_back(random_block(-3, 3));  // parity cases
            for (const Block& levels : inputs) {
                for (int precision = 0; precision < 4; ++precision) {
                    Block a{}, b{};
                    ref.dequantise_intra(levels.data(), a.data(), precision, setup, mquant);
                    fast.dequantise_intra(levels.data(), b.data(), precision, setup, mquant);
                    ASSERT_EQ(a, b) << "intra, mpeg1 " << mpeg1 << " mquant " << mquant;
                }
                // The reference writes into a separate buffer while the vector kernel runs in
                // place on b, so aliasing is covered at the same time.
                Block a{}, b = levels;  // in place
                ref.dequantise_non_intra(levels.data(), a.data(), setup, mquant);
                fast.dequantise_non_intra(b.data(), b.data(), setup, mquant);
                ASSERT_EQ(a, b) << "non-intra, mpeg1 " << mpeg1 << " mquant " << mquant;
            }
        }
    }
}

// ---- distances and prediction -------------------------------------------------------------

// A picture with a margin of exactly what a kernel may read: one extra column and line.
struct Picture {
    int lx, height;
    std::vector<uint8_t> samples;
    // lx is both the line length and the width. samples is zero-initialised, so unfilled pictures
    // read as black.
    Picture(int width, int h) : lx(width), height(h), samples(static_cast<size_t>(width) * h) {}
    // Returns a pointer into samples with no bounds check.
    uint8_t* at(int x, int y) { return samples.data() + y * lx + x; }
};

enum class Fill { Random, Zero, Max, Alternate };

void fill(Picture& p, Fill how, std::mt19937& rng) {
    for (size_t i = 0; i < p.samples.size(); ++i) {
        switch (how) {
            case Fill::Random:
                p.samples[i] = static_cast<uint8_t>(rng());
                break;
            case Fill::Zero:
                p.samples[i] = 0;
                break;
            case Fill::Max:
                p.samples[i] = 255;
                break;
            case Fill::Alternate:
                // i + i / lx is column + line * (lx + 1). With an even lx that is a checkerboard;
                // with lx = 17 the line term is even, so whole columns alternate.
                p.samples[i] = (i + i / p.lx) % 2 ? 255 : 0;
                break;
        }
    }
}

TEST_P(KernelBench, FastDistancesEqualReference) {
    // 16 x h blocks placed so the interpolation neighbours end on the last byte of the
    // buffers: a read beyond the kernel's area shows up under AddressSanitizer.
    for (Fill how_ref : {Fill::Random, Fill::Zero, Fill::Max, Fill::Alternate}) {
        for (Fill how_cur : {Fill::Random, Fill::Zero, Fill::Max, Fill::Alternate}) {
            for (int h : {8, 16}) {
                for (int trial = 0; trial < 8; ++trial) {
                    // 17 columns and h + 1 lines. A reference block at (1 - hx, 1 - hy) ends
                    // exactly on the last column and line whether or not it interpolates.
                    Picture forward(17, h + 1), backward(17, h + 1), current(17, h);
                    fill(forward, how_ref, rng);
                    fill(backward, trial % 2 ? how_cur : how_ref, rng);
                    fill(current, how_cur, rng);
                    // Trials 4 to 7 replace the current picture with random samples, so the
                    // patterned references are also compared against arbitrary content.
                    if (trial > 3) fill(current, Fill::Random, rng);
                    const int lx = 17;
                    const uint8_t* blk = current.at(0, 0);
                    for (int hx = 0; hx < 2; ++hx) {
                        for (int hy = 0; hy < 2; ++hy) {
                            const uint8_t* f = forward.at(1 - hx, 1 - hy);
                            // A limit of 65536 is never reached: 16 lines of 16 samples at 255 sum
                            // to at most 65280.
                            const int full = ref.sad(f, blk, lx, hx, hy, h, 65536);
                            EXPECT_EQ(fast.sad(f, blk, lx, hx, hy, h, 65536), full);
                            // A low limit may stop the reference early, never below the limit.
                            const int limit = full / 2 + 1;
                            const int early = ref.sad(f, blk, lx, hx, hy, h, limit);
                            EXPECT_TRUE(early == full || (early >= limit && early <= full));
                            // The vector kernel and the C++ fixed kernel ignore the limit and must
                            // always return the full sum.
                            EXPECT_EQ(fast.sad(f, blk, lx, hx, hy, h, limit), full);
                            EXPECT_EQ(fixed_c.sad(f, blk, lx, hx, hy, h, limit), full);
                            EXPECT_EQ(fast.sse(f, blk, lx, hx, hy, h),
                                      ref.sse(f, blk, lx, hx, hy, h));
                            for (int hxb = 0; hxb < 2; ++hxb) {
                                for (int hyb = 0; hyb < 2; ++hyb) {
                                    const uint8_t* g = backward.at(1 - hxb, 1 - hyb);
                                    EXPECT_EQ(
                                        fast.sse_bidirectional(f, g, blk, lx, hx, hy, hxb, hyb, h),
                                        ref.sse_bidirectional(f, g, blk, lx, hx, hy, hxb, hyb, h));
                                }
                            }
                        }
                    }
                    // The four half-sample positions around a whole sample, on pictures
                    // whose edges are the ones the interpolation reaches.
                    Picture around(18, h + 2), block18(18, h);
                    fill(around, how_ref, rng);
                    fill(block18, trial > 3 ? Fill::Random : how_cur, rng);
                    // The block whose distance is measured sits one column and one line inside
                    // around.
                    const uint8_t* centre = around.at(1, 1);
                    const uint8_t* b18 = block18.at(0, 0);
                    // The four expected sums are, in order: interpolated horizontally starting one
                    // column to the left, horizontally from the centre, vertically starting one
                    // line up, and vertically from the centre. sad_half_cross must fill cross in
                    // that order.
                    const int expected[4] = {ref.sad(centre - 1, b18, 18, 1, 0, h, 65536),
                                             ref.sad(centre, b18, 18, 1, 0, h, 65536),
                                             ref.sad(centre - 18, b18, 18, 0, 1, h, 65536),
                                             ref.sad(centre, b18, 18, 0, 1, h, 65536)};
                    for (const KernelTable* k : {&ref, &fixed_c, &fast}) {
                        int cross[4];
                        k->sad_half_cross(centre, b18, 18, h, cross);
                        for (int n = 0; n < 4; ++n) EXPECT_EQ(cross[n], expected[n]) << n;
                    }
                    // variance and satd are called only on 16-line blocks.
                    if (h == 16) {
                        EXPECT_EQ(fast.variance(blk, lx), ref.variance(blk, lx));
                        EXPECT_EQ(fast.satd(forward.at(0, 0), blk, lx),
                                  ref.satd(forward.at(0, 0), blk, lx));
                    }
                }
            }
        }
    }
}

TEST_P(KernelBench, SatdMeasuresTheTransformedResidual) {
    Picture prediction(16, 16), current(16, 16);
    fill(prediction, Fill::Zero, rng);
    // A flat difference is all DC: 64 * d per 8x8 block.
    fill(current, Fill::Max, rng);
    EXPECT_EQ(ref.satd(prediction.at(0, 0), current.at(0, 0), 16), 4 * 64 * 255);
    EXPECT_EQ(fast.satd(prediction.at(0, 0), current.at(0, 0), 16), 4 * 64 * 255);
    // The 0/255 checkerboard is one Hadamard basis function plus DC: two coefficients of
    // magnitude 32 * 255 per block, the largest sum the kernel ever sees per coefficient.
    fill(current, Fill::Alternate, rng);
    EXPECT_EQ(ref.satd(prediction.at(0, 0), current.at(0, 0), 16), 4 * 2 * 32 * 255);
    EXPECT_EQ(fast.satd(prediction.at(0, 0), current.at(0, 0), 16), 4 * 2 * 32 * 255);
    // The same residual costs the same whichever way round it is taken.
    fill(prediction, Fill::Random, rng);
    fill(current, Fill::Random, rng);
    // The two arguments are swapped between fast and ref, so this checks that the measure uses
    // only the magnitude of the residual.
    EXPECT_EQ(fast.satd(prediction.at(0, 0), current.at(0, 0), 16),
              ref.satd(current.at(0, 0), prediction.at(0, 0), 16));
}

TEST_P(KernelBench, ReferenceSadStopsAtTheLimitOnlyWithoutInterpolation) {
    Picture a(16, 17), b(16, 16);
    fill(a, Fill::Max, rng);
    fill(b, Fill::Zero, rng);
    // 255 per sample, 4080 per line: the first full line reaches a limit of 100.
    EXPECT_EQ(ref.sad(a.at(0, 0), b.at(0, 0), 16, 0, 0, 16, 100), 4080);
    // With vertical interpolation the reference runs all 16 lines to 65280 despite the limit, and
    // the vector kernel never stops early.
    EXPECT_EQ(ref.sad(a.at(0, 0), b.at(0, 0), 16, 0, 1, 16, 100), 16 * 4080);
    EXPECT_EQ(fast.sad(a.at(0, 0), b.at(0, 0), 16, 0, 0, 16, 100), 16 * 4080);
}

TEST_P(KernelBench, FastPredictionEqualsReference) {
    const int lx = 40, height = 40;
    Picture source(lx, height);
    for (Fill how : {Fill::Random, Fill::Max, Fill::Alternate}) {
        fill(source, how, rng);
        for (int w : {16, 8, 4}) {
            for (int h : {16, 8}) {
                for (int average = 0; average < 2; ++average) {
                    for (int dx : {-3, -2, -1, 0, 1, 2, 3}) {
                        for (int dy : {-3, -1, 0, 1, 2}) {
                            // Both destinations start as the same random picture, so a sample
                            // written outside the w x h block, or one left unwritten inside it,
                            // shows up in the whole-picture comparison.
                            Picture a(lx, height), b(lx, height);
                            fill(a, Fill::Random, rng);
                            b.samples = a.samples;
                            const int x = 8, y = 8;
                            ref.make_prediction(source.samples.data(), a.samples.data(), lx, w, h,
                                                x, y, dx, dy, average);
                            fast.make_prediction(source.samples.data(), b.samples.data(), lx, w, h,
                                                 x, y, dx, dy, average);
                            ASSERT_EQ(a.samples, b.samples)
                                << "w " << w << " h " << h << " dx " << dx << " dy " << dy;
                        }
                    }
                }
            }
        }
    }
}

TEST_P(KernelBench, FastResidualAndReconstructionEqualReference) {
    const int lx = 24;
    for (Fill how : {Fill::Random, Fill::Zero, Fill::Max, Fill::Alternate}) {
        Picture prediction(lx, 8), current(lx, 8);
        fill(prediction, how, rng);
        fill(current, Fill::Random, rng);
        Block a{}, b{};
        // The prediction and current blocks start at different columns, 3 and 5, so an offset
        // mix-up inside a kernel cannot cancel out.
        ref.subtract_prediction(prediction.at(3, 0), current.at(5, 0), lx, a.data());
        fast.subtract_prediction(prediction.at(3, 0), current.at(5, 0), lx, b.data());
        ASSERT_EQ(a, b);
        // Residuals of +-255, the fast inverse transform's unclipped range and the 16-bit
        // extremes all reconstruct to the same clamped samples.
        for (auto [lo, hi] :
             {std::pair{-255, 255}, std::pair{-600, 600}, std::pair{-32768, 32767}}) {
            for (const Block& residual : test_blocks(lo, hi, 20)) {
                Picture ra(lx, 8), rb(lx, 8);
                // Reconstruction writes at column 9 of zeroed 24-column pictures. The comparison
                // covers the whole picture, so a write outside the 8x8 block also fails.
                ref.add_prediction(prediction.at(2, 0), ra.at(9, 0), lx, residual.data());
                fast.add_prediction(prediction.at(2, 0), rb.at(9, 0), lx, residual.data());
                ASSERT_EQ(ra.samples, rb.samples);
            }
        }
    }
}

// Names from cpu_level_name become the test suffixes; levels the processor lacks are skipped in
// SetUp.
INSTANTIATE_TEST_SUITE_P(Levels, KernelBench,
                         ::testing::Values(CpuLevel::sse2, CpuLevel::avx2, CpuLevel::avx512),
                         [](const auto& param_info) { return cpu_level_name(param_info.param); });

}  // namespace
}  // namespace zentrova
