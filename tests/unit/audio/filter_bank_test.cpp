/*
 * Checks the audio kernel sets and the transforms built on them. Each fast kernel set this
 * processor can run is compared bit for bit with the reference set from c_audio_kernels() on
 * window, matrix, push, quantise, spreading, spectrum and unpredictability. The inputs are random,
 * plus edge values such as full scale, signed zeros, silent lines and empty rows. Separate tests
 * check the reference itself against direct formulas: folded matrixing against the full cosine
 * product, the Hartley transform against a direct sum, and the filter bank against a tone at a
 * subband centre. Every generator has a fixed seed, so each run sees the same inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "audio/analysis_filter_bank.h"
#include "audio/audio_kernels.h"
#include "audio/audio_tables.h"
#include "audio/hartley_transform.h"

namespace zentrova::audio {
namespace {

// Every set but the reference one that this processor can run.
std::vector<const AudioKernels*> fast_kernel_sets() {
    std::vector<const AudioKernels*> sets = available_audio_kernels();
    // Drops the first entry, the reference set, so the loops below compare only fast sets with
    // c_audio_kernels(). When no fast set exists, those loops run zero times.
    sets.erase(sets.begin());
    return sets;
}

// Every fast set must give exactly the reference results, on random and extreme FIFOs.
TEST(AudioKernels, FastSetsEqualReferenceBitForBit) {
    const AudioKernels& ref = c_audio_kernels();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const AudioKernels* fast : fast_kernel_sets()) {
        for (int trial = 0; trial < 200; ++trial) {
            // The 512 values are stored twice, in both halves, so a window that starts at any
            // offset can read 512 consecutive values without wrapping.
            alignas(32) double fifo[1024];
            for (int i = 0; i < 512; ++i) {
                double v = uniform(random);
                // trial % 4 picks the input: 0 and 3 are random, 1 alternates between -1 and +1,
                // and 2 is the constant 32767/32768 in every slot.
                if (trial % 4 == 1) v = (i % 2) ? 1.0 : -1.0;  // full-scale extremes
                if (trial % 4 == 2) v = 32767.0 / 32768.0;
                fifo[i] = fifo[i + 512] = v;
            }
            // Steps the start through the 16 multiples of 32 below 512. For example, trial 17
            // gives 544 & 511 = 32.
            const int offset = (trial * 32) & 511;
            alignas(32) double y_ref[64], y_fast[64];
            ref.window(fifo, offset, y_ref);
            fast->window(fifo, offset, y_fast);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(y_ref[i], y_fast[i]) << fast->name << " y " << i;
            double s_ref[32], s_fast[32];
            // Both sets are fed the reference y_ref, so a matrixing difference shows up apart from
            // any windowing difference.
            ref.matrix(y_ref, 1, s_ref);
            fast->matrix(y_ref, 1, s_fast);
            for (int i = 0; i < 32; ++i) ASSERT_EQ(s_ref[i], s_fast[i]) << fast->name << " S " << i;
        }
    }
}

// Several steps' matrixing in one call gives each step's own result, whatever the count.
TEST(AudioKernels, BatchedMatrixingEqualsSingleSteps) {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    std::vector<double> y(5 * 64);
    for (double& v : y) v = uniform(random);
    std::vector<double> single(5 * 32);
    // Expected values: one reference call per step, each turning 64 inputs into 32 outputs at its
    // own offset.
    for (int step = 0; step < 5; ++step)
        c_audio_kernels().matrix(y.data() + 64 * step, 1, single.data() + 32 * step);
    // The reference set is included here, so its own batching is checked too.
    for (const AudioKernels* k : available_audio_kernels()) {
        for (int count = 1; count <= 5; ++count) {
            // Pre-filled with 7.0 so that any write beyond the first 32 * count outputs is caught
            // by the second loop.
            std::vector<double> batched(5 * 32, 7.0);
            k->matrix(y.data(), count, batched.data());
            for (int i = 0; i < 32 * count; ++i)
                ASSERT_EQ(batched[static_cast<std::size_t>(i)], single[static_cast<std::size_t>(i)])
                    << k->name << " count " << count << " value " << i;
            for (int i = 32 * count; i < 5 * 32; ++i)
                ASSERT_EQ(batched[static_cast<std::size_t>(i)], 7.0) << k->name << " wrote past";
        }
    }
}

TEST(AudioKernels, FastPushEqualsReference) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const AudioKernels* fast : fast_kernel_sets()) {
        for (int trial = 0; trial < 50; ++trial) {
            int16_t pcm[32];
            for (auto& v : pcm) v = static_cast<int16_t>(sample(random));
            // Trial 1 fills every sample with -32768, the most negative 16-bit value.
            if (trial == 1) std::fill(std::begin(pcm), std::end(pcm), int16_t{-32768});
            const int offset = (trial * 32) & 511;
            // Both buffers start as 7.0 and are compared whole, so the values push writes at the
            // offset must match and every untouched entry must stay 7.0.
            std::vector<double> ref(1024, 7.0), got(1024, 7.0);
            c_audio_kernels().push(pcm, ref.data() + offset);
            fast->push(pcm, got.data() + offset);
            ASSERT_EQ(ref, got) << fast->name << " trial " << trial;
        }
    }
}

// Rows of every quantisation class, with samples on the scale factor, just inside it, at
// zero and random; uncoded subbands give code 0.
TEST(AudioKernels, FastQuantiserEqualsReference) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const AudioKernels* fast : fast_kernel_sets()) {
        for (int trial = 0; trial < 400; ++trial) {
            QuantiserRow q;
            alignas(32) double x[32];
            for (int sb = 0; sb < 32; ++sb) {
                // The class cycles over all 17 quantisation classes. The scale factor index (trial
                // * 7 + sb) % 63 walks over the 63 table values.
                const int c = (trial + sb) % 17;
                q.scale[sb] = kScaleFactorValues[static_cast<std::size_t>((trial * 7 + sb) % 63)];
                q.a[sb] = kQuantClasses[static_cast<std::size_t>(c)].a;
                q.b[sb] = kQuantClasses[static_cast<std::size_t>(c)].b;
                q.weight[sb] = kSignWeights[static_cast<std::size_t>(c)];
                q.largest[sb] = kQuantClasses[static_cast<std::size_t>(c)].levels - 1;
                // Every fifth subband (sb % 5 == 4) is marked uncoded, and both sets must give it
                // code 0.
                q.coded[sb] = sb % 5 == 4 ? 0.0 : 1.0;
                const double edge[] = {1.0, -1.0, 0.0, -0.0, std::nextafter(1.0, 0.0), 1e-12};
                // On trials divisible by 3, subband sb takes edge[sb % 6] times its scale factor:
                // exactly ±1, +0 or -0, the largest double below 1, or a tiny value. Other trials
                // are uniform in [-1, 1].
                x[sb] = q.scale[sb] * (trial % 3 == 0 ? edge[sb % 6] : uniform(random));
            }
            uint32_t ref[32], got[32];
            c_audio_kernels().quantise(x, q, ref);
            fast->quantise(x, q, got);
            for (int sb = 0; sb < 32; ++sb)
                ASSERT_EQ(ref[sb], got[sb]) << fast->name << " trial " << trial << " sb " << sb;
        }
    }
}

TEST(AudioKernels, MatrixingTableIsRoundedToNineDecimals) {
    const MatrixingTable& t = matrixing_table();
    EXPECT_EQ(t[0][0], 1.0);
    EXPECT_DOUBLE_EQ(t[0][1], 0.998795456);  // cos(pi/64) = 0.99879545620...
    // Entry [i][k] is compared with cos((2i+1)·k·π/64) rounded to nine decimals. Row 15, column 16
    // thus uses 31·16.
    EXPECT_DOUBLE_EQ(t[15][16], std::round(1e9 * std::cos(31 * 16 * std::numbers::pi / 64)) * 1e-9);
}

// The matrixing with the folded table equals the plain 32 x 64 cosine product up to the
// nine-decimal rounding of the table.
TEST(AudioKernels, FoldedMatrixingEqualsFullProduct) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double y[64];
    for (double& v : y) v = uniform(random);
    double s[32];
    c_audio_kernels().matrix(y, 1, s);
    for (int i = 0; i < 32; ++i) {
        double full = 0.0;
        for (int k = 0; k < 64; ++k)
            full += std::cos((2 * i + 1) * (k - 16) * std::numbers::pi / 64.0) * y[k];
        EXPECT_NEAR(s[i], full, 1e-7) << i;
    }
}

// A steady tone at the centre of subband k comes out in subband k (and nowhere else of
// note); the filter bank's gain there is about 1.
TEST(AnalysisFilterBank, ToneLandsInItsSubband) {
    for (int band : {0, 3, 12, 27}) {
        AnalysisFilterBank bank(c_audio_kernels());
        bank.reset();
        // Each subband is 44100/64 = 689.0625 Hz wide, so the centre of band k is (k + 0.5) times
        // that. Band 3 gives 2411.71875 Hz.
        const double f = (band + 0.5) * 44100.0 / 64.0;
        std::vector<double> power(32, 0.0);
        for (int step = 0; step < 60; ++step) {
            int16_t pcm[32];
            for (int n = 0; n < 32; ++n)
                pcm[n] = static_cast<int16_t>(std::lround(
                    16384 * std::sin(2 * std::numbers::pi * f * (32 * step + n) / 44100.0)));
            double sb[32];
            bank.step(0, pcm, sb);
            // The first 20 steps (640 samples) are skipped while the filter's history fills up.
            // The remaining 40 steps are averaged, hence the division by 40.
            if (step >= 20)
                for (int i = 0; i < 32; ++i) power[i] += sb[i] * sb[i] / 40.0;
        }
        // Amplitude from the mean power: 0.5 for a half-scale tone.
        EXPECT_NEAR(std::sqrt(2.0 * power[band]), 0.5, 0.03) << band;
        for (int i = 0; i < 32; ++i) {
            // Adjacent subbands are excluded because neighbouring band filters overlap. Only bands
            // two or more away must stay below 1e-3.
            if (std::abs(i - band) > 1) {
                EXPECT_LT(std::sqrt(2.0 * power[i]), 1e-3) << band << " leaks into " << i;
            }
        }
    }
}

TEST(HartleyTransform, EqualsDirectTransform) {
    // Sizes are powers of two from 4 to 1024. The direct sum uses cas(a) = cos(a) + sin(a).
    for (int n : {4, 8, 16, 64, 256, 1024}) {
        std::mt19937 random(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> uniform(-1000.0, 1000.0);
        std::vector<double> x(static_cast<std::size_t>(n));
        for (double& v : x) v = uniform(random);
        std::vector<double> direct(x.size());
        for (int k = 0; k < n; ++k) {
            double sum = 0.0;
            for (int i = 0; i < n; ++i) {
                const double a = 2.0 * std::numbers::pi * i * k / n;
                sum += x[static_cast<std::size_t>(i)] * (std::cos(a) + std::sin(a));
            }
            direct[static_cast<std::size_t>(k)] = sum;
        }
        std::vector<double> reference = x;
        HartleyTransform(n).transform(reference.data(), c_audio_kernels());
        // The tolerance grows with the size, because rounding builds up over n terms of magnitude
        // up to 1000. At n = 1024 it is about 1e-5.
        for (int k = 0; k < n; ++k)
            ASSERT_NEAR(reference[static_cast<std::size_t>(k)], direct[static_cast<std::size_t>(k)],
                        1e-8 * n)
                << "n " << n << " line " << k;
        // Every other set gives the reference values exactly.
        for (const AudioKernels* fast : fast_kernel_sets()) {
            std::vector<double> y = x;
            HartleyTransform(n).transform(y.data(), *fast);
            ASSERT_EQ(y, reference) << fast->name << " n " << n;
        }
    }
}

// The spreading sums over rows of every span, empty ones included, equal the reference.
TEST(AudioKernels, FastSpreadingEqualsReference) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::uniform_int_distribution<int> position(0, 62);
    for (const AudioKernels* fast : fast_kernel_sets()) {
        for (int trial = 0; trial < 20; ++trial) {
            // Row j of the spreading matrix is stored at k * kPartitionStorage + j and holds
            // nonzero values only for k in [first, end). Only the first 63 partitions are used.
            std::vector<double> s(kPartitionStorage * kPartitionStorage, 0.0);
            std::vector<int> first(kPartitionStorage, 0), end(kPartitionStorage, 0);
            for (int j = 0; j < 63; ++j) {
                // A skipped row keeps first = end = 0, an empty span, and both sets must give the
                // same sums for it.
                if ((j + trial) % 9 == 0) continue;  // a row that spreads nothing
                int a = position(random), b = position(random);
                if (a > b) std::swap(a, b);
                first[static_cast<std::size_t>(j)] = a;
                end[static_cast<std::size_t>(j)] = b + 1;
                for (int k = a; k <= b; ++k)
                    s[static_cast<std::size_t>(k * kPartitionStorage + j)] = uniform(random);
            }
            std::vector<double> e(kPartitionStorage, 0.0), c(kPartitionStorage, 0.0);
            for (int k = 0; k < 63; ++k) {
                // Energies up to 1e9 and weights up to 1e8 make large sums, where any change in
                // the order of additions would show up as a bitwise difference.
                e[static_cast<std::size_t>(k)] = uniform(random) * 1e9;
                c[static_cast<std::size_t>(k)] = uniform(random) * 1e8;
            }
            const SpreadingTable table{s.data(), first.data(), end.data()};
            std::vector<double> ecb_ref(kPartitionStorage), cb_ref(kPartitionStorage);
            std::vector<double> ecb_fast(kPartitionStorage), cb_fast(kPartitionStorage);
            c_audio_kernels().spreading(table, e.data(), c.data(), ecb_ref.data(), cb_ref.data());
            fast->spreading(table, e.data(), c.data(), ecb_fast.data(), cb_fast.data());
            ASSERT_EQ(ecb_ref, ecb_fast) << fast->name << " trial " << trial;
            ASSERT_EQ(cb_ref, cb_fast) << fast->name << " trial " << trial;
        }
    }
}

// The model's per-line kernels on random spectra, lines under the energy floor and the
// zero lines of silence included.
TEST(AudioKernels, FastModelKernelsEqualReference) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    using Lines = std::vector<double>;
    const auto lines = [] { return Lines(kSpectrumStorage, 0.0); };
    for (const AudioKernels* fast : fast_kernel_sets()) {
        for (int trial = 0; trial < 30; ++trial) {
            std::vector<double> h(1024);
            for (std::size_t i = 0; i < h.size(); ++i) {
                // A scale of 0.01 puts the lines near the energy floor. On trials with trial % 5
                // == 4, every third value is zero.
                const double scale = trial % 3 == 0 ? 0.01 : 1000.0;  // near the floor
                h[i] = (trial % 5 == 4 && i % 3 == 0) ? 0.0 : uniform(random) * scale;
            }
            Lines e_ref = lines(), c_ref = lines(), s_ref = lines();
            Lines e_fast = lines(), c_fast = lines(), s_fast = lines();
            c_audio_kernels().spectrum(h.data(), e_ref.data(), c_ref.data(), s_ref.data());
            fast->spectrum(h.data(), e_fast.data(), c_fast.data(), s_fast.data());
            for (int k = 1; k < 512; ++k) {
                const auto uk = static_cast<std::size_t>(k);
                ASSERT_EQ(e_ref[uk], e_fast[uk]) << fast->name << " energy " << k;
                ASSERT_EQ(c_ref[uk], c_fast[uk]) << fast->name << " cos " << k;
                ASSERT_EQ(s_ref[uk], s_fast[uk]) << fast->name << " sin " << k;
            }
            // Two earlier generations; trial 1 has none yet (all zero, as at a job's start).
            std::vector<Lines> old(6, lines());
            // Trial 1 leaves all six history arrays at zero. Other trials fill the first
            // kSpectrumLines entries of each with values in [-30, 30].
            if (trial != 1)
                for (Lines& g : old)
                    for (int k = 0; k < kSpectrumLines; ++k)
                        g[static_cast<std::size_t>(k)] = uniform(random) * 30.0;
            Lines out_ref[4] = {lines(), lines(), lines(), lines()};
            Lines out_fast[4] = {lines(), lines(), lines(), lines()};
            for (int set = 0; set < 2; ++set) {
                Lines* out = set == 0 ? out_ref : out_fast;
                // Both sets read the reference spectrum and the same history, so only differences
                // in unpredictability itself can fail the four output comparisons.
                const PredictionLines l{e_ref.data(),  c_ref.data(),  s_ref.data(),  old[0].data(),
                                        old[1].data(), old[2].data(), old[3].data(), old[4].data(),
                                        old[5].data(), out[0].data(), out[1].data(), out[2].data(),
                                        out[3].data()};
                (set == 0 ? c_audio_kernels() : *fast).unpredictability(l);
            }
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(out_ref[i], out_fast[i]) << fast->name << " " << i;
        }
    }
}

}  // namespace
}  // namespace zentrova::audio
