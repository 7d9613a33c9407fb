// Every slot of the video kernel table in each arithmetic and at each instruction-set level
// (reference/c, fixed/c, fixed/sse2, fixed/avx2, ...; a level appears for a slot only where
// its layer has its own twin), on the inputs the encoder feeds them: ns per 8x8 block
// (transforms, quantisers, residual and reconstruction) or per 16x16 macroblock (distances,
// variance, prediction). Block kernels copy their input block first (the same few ns for
// every variant), so repeated in-place calls see realistic data.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "video/core/kernels.h"
#include "video/core/quantise.h"

namespace zentrova {
namespace {

using Block = std::array<int16_t, 64>;
// Every pool in Inputs holds exactly kBlocks blocks, and block benchmarks wrap their index at
// kBlocks.
constexpr int kBlocks = 64;  // a pool cycled through, so inputs vary between calls

// The four block pools form one chain from the same random residuals, built with the reference
// kernels, so every variant is timed on identical data. The pictures are 64x64 random bytes.
struct Inputs {
    std::vector<Block> residuals;     // prediction errors -255..255
    std::vector<Block> coefficients;  // their forward transforms
    std::vector<Block> coded;         // quantised and dequantised again (mostly zeros)
    std::vector<Block> levels;        // quantised levels
    std::vector<uint8_t> picture_a, picture_b, picture_c;
    // Both width and row stride of the test pictures; each picture is kLx * kLx bytes.
    static constexpr int kLx = 64;
    QuantiserSetup setup = make_quantiser_setup(false);

    Inputs() {
        // A fixed seed makes the inputs identical on every run.
        std::mt19937 rng(2026);
        const KernelTable ref = select_kernels(Arithmetic::reference);
        for (int i = 0; i < kBlocks; ++i) {
            Block r;
            // rng() % 511 is 0..510, so subtracting 255 gives -255..255.
            for (auto& v : r) v = static_cast<int16_t>(static_cast<int>(rng() % 511) - 255);
            residuals.push_back(r);
            Block c = r;
            ref.forward_dct(c.data());
            coefficients.push_back(c);
            Block q;
            // Quantised here with 16, while the quantiser benchmarks below pass 8.
            ref.quantise_non_intra(c.data(), q.data(), setup, 16);
            levels.push_back(q);
            Block d;
            ref.dequantise_non_intra(q.data(), d.data(), setup, 16);
            coded.push_back(d);
        }
        for (auto* p : {&picture_a, &picture_b, &picture_c}) {
            p->resize(kLx * kLx);
            for (auto& v : *p) v = static_cast<uint8_t>(rng());
        }
    }
};

// Built once, on first use, as a function-local static. Registration and every benchmark body
// share the same object for the whole program.
const Inputs& inputs() {
    static const Inputs in;
    return in;
}

// One arithmetic at one instruction-set level. name() gives labels such as "fixed/avx2", and
// table() looks up the kernel table each time it is called.
struct Variant {
    Arithmetic arithmetic;
    CpuLevel level;
    KernelTable table() const { return kernels_for(arithmetic, level); }
    std::string name() const {
        return std::string(arithmetic_name(arithmetic)) + "/" + cpu_level_name(level);
    }
};

// A level runs the slots its own layer has a twin for.
template <typename Slot>
bool has_own_variant(const Variant& v, Slot KernelTable::*slot) {
    if (v.level == CpuLevel::c) return true;
    // Compares each slot with the table one level lower in enum order. If the pointers are equal,
    // this level inherits the kernel and no benchmark is registered, which keeps a level from
    // timing a lower level's code under its own name.
    const auto below = static_cast<CpuLevel>(static_cast<int>(v.level) - 1);
    return v.table().*slot != kernels_for(v.arithmetic, below).*slot;
}

// Registers "name/arithmetic/level". The lambda copies v, the pool member pointer and the kernel,
// because it runs after register_all has returned.
template <typename Slot, typename F>
void register_block(const std::string& name, Variant v, Slot KernelTable::*slot,
                    std::vector<Block> Inputs::*pool, F kernel) {
    if (!has_own_variant(v, slot)) return;
    benchmark::RegisterBenchmark((name + "/" + v.name()).c_str(),
                                 [v, pool, kernel](benchmark::State& state) {
                                     const KernelTable k = v.table();
                                     const std::vector<Block>& blocks = inputs().*pool;
                                     Block work, out;
                                     size_t i = 0;
                                     for (auto _ : state) {
                                         // The block is copied in on every iteration so that
                                         // in-place kernels start from the pool data each time,
                                         // not from their own earlier output. block_copy_only
                                         // measures this cost alone.
                                         std::memcpy(work.data(), blocks[i].data(), sizeof(Block));
                                         kernel(k, work, out);
                                         // Keeps both blocks observable, so the compiler cannot
                                         // drop the kernel call as dead.
                                         benchmark::DoNotOptimize(work);
                                         benchmark::DoNotOptimize(out);
                                         i = (i + 1) % kBlocks;
                                     }
                                     // One item per call, so the rate reported is blocks (or block
                                     // pairs) per second.
                                     state.SetItemsProcessed(state.iterations());
                                 });
}

// Kernels over a 16x16 macroblock of the test pictures, at positions that move around.
template <typename Slot, typename F>
void register_macroblock(const std::string& name, Variant v, Slot KernelTable::*slot, F kernel) {
    if (!has_own_variant(v, slot)) return;
    benchmark::RegisterBenchmark((name + "/" + v.name()).c_str(),
                                 [v, kernel](benchmark::State& state) {
                                     const KernelTable k = v.table();
                                     int position = 0;
                                     for (auto _ : state) {
                                         // x runs 1..40 and y = 1 + (7 * position) % 40 runs
                                         // 1..40; position 3 gives (4, 22). With a 16-pixel block
                                         // plus one pixel for half-sample reads, the furthest
                                         // index is 57, which stays inside the 64-pixel picture.
                                         const int x = 1 + position % 40;
                                         const int y = 1 + (position * 7) % 40;
                                         benchmark::DoNotOptimize(kernel(k, x, y));
                                         position = (position + 1) % 1600;
                                     }
                                     state.SetItemsProcessed(state.iterations());
                                 });
}

void register_all() {
    const Inputs& in = inputs();
    constexpr int lx = Inputs::kLx;
    auto* a = const_cast<uint8_t*>(in.picture_a.data());
    auto* b = const_cast<uint8_t*>(in.picture_b.data());
    // Static so that the pointer captured by the lambdas stays valid after register_all returns.
    static std::vector<uint8_t> destination(lx * lx);
    uint8_t* dst = destination.data();
    // Points into the static Inputs, which lives for the whole program.
    const QuantiserSetup* setup = &in.setup;

    std::vector<Variant> variants;
    for (Arithmetic arithmetic : {Arithmetic::reference, Arithmetic::fixed}) {
        for (CpuLevel level : kCpuLevels) {
            // Only levels the running CPU supports are registered, so no benchmark executes
            // instructions the CPU lacks.
            if (level_at_most(level, detected_cpu_level())) variants.push_back({arithmetic, level});
        }
    }
    // The fixed cost every block benchmark includes: copying the input block in.
    register_block("block_copy_only", Variant{Arithmetic::reference, CpuLevel::c},
                   &KernelTable::forward_dct, &Inputs::residuals,
                   [](const KernelTable&, Block&, Block&) {});
    for (const Variant& fast : variants) {
        register_block("forward_dct", fast, &KernelTable::forward_dct, &Inputs::residuals,
                       [](const KernelTable& k, Block& w, Block&) { k.forward_dct(w.data()); });
        // The dense pool has full transform coefficients and the coded pool is mostly zeros, which
        // shows whether an inverse transform's speed depends on how sparse its input is.
        register_block("inverse_dct/dense", fast, &KernelTable::inverse_dct, &Inputs::coefficients,
                       [](const KernelTable& k, Block& w, Block&) { k.inverse_dct(w.data()); });
        register_block("inverse_dct/coded", fast, &KernelTable::inverse_dct, &Inputs::coded,
                       [](const KernelTable& k, Block& w, Block&) { k.inverse_dct(w.data()); });
        register_block("quantise_intra", fast, &KernelTable::quantise_intra, &Inputs::residuals,
                       [setup](const KernelTable& k, Block& w, Block& o) {
                           k.quantise_intra(w.data(), o.data(), 0, *setup, 8);
                       });
        register_block("quantise_non_intra", fast, &KernelTable::quantise_non_intra,
                       &Inputs::coefficients, [setup](const KernelTable& k, Block& w, Block& o) {
                           k.quantise_non_intra(w.data(), o.data(), *setup, 8);
                       });
        register_block("dequantise_intra", fast, &KernelTable::dequantise_intra, &Inputs::levels,
                       [setup](const KernelTable& k, Block& w, Block& o) {
                           k.dequantise_intra(w.data(), o.data(), 0, *setup, 8);
                       });
        register_block("dequantise_non_intra", fast, &KernelTable::dequantise_non_intra,
                       &Inputs::levels, [setup](const KernelTable& k, Block& w, Block& o) {
                           k.dequantise_non_intra(w.data(), o.data(), *setup, 8);
                       });
        register_block("subtract_prediction", fast, &KernelTable::subtract_prediction,
                       &Inputs::residuals, [a, b](const KernelTable& k, Block& w, Block&) {
                           // The current block is taken from a and the prediction from b, offset
                           // three rows down. The difference is written into the work block.
                           k.subtract_prediction(a + 8, b + 3 * lx, lx, w.data());
                       });
        // Two blocks per call: the time of one pair.
        register_block("residual_dct_pair", fast, &KernelTable::residual_dct_pair,
                       &Inputs::residuals, [a, b](const KernelTable& k, Block& w, Block& o) {
                           // The second pair comes from different places: a + 16 and five rows
                           // down in b.
                           k.residual_dct_pair(a + 8, b + 3 * lx, a + 16, b + 5 * lx, lx, w.data(),
                                               o.data());
                       });
        // The luminance pairs: the second block just right of the first.
        register_block("residual_dct_pair_side_by_side", fast, &KernelTable::residual_dct_pair,
                       &Inputs::residuals, [a, b](const KernelTable& k, Block& w, Block& o) {
                           k.residual_dct_pair(a + 8, b + 3 * lx, a + 16, b + 3 * lx + 8, lx,
                                               w.data(), o.data());
                       });
        register_block("add_prediction", fast, &KernelTable::add_prediction, &Inputs::residuals,
                       [a, dst](const KernelTable& k, Block& w, Block&) {
                           // Writes to the static destination picture, leaving the shared inputs
                           // unchanged.
                           k.add_prediction(a + 8, dst + 2 * lx, lx, w.data());
                       });

        // hx is bit 0 and hy is bit 1 of flags, so 0 times full-sample positions and 3 times
        // half-sample in both directions. Flags 1 and 2 are not timed.
        for (int flags : {0, 3}) {
            const int hx = flags & 1, hy = flags >> 1;
            const std::string suffix = flags ? "/half_xy" : "/full";
            register_macroblock("sad" + suffix, fast, &KernelTable::sad,
                                [a, b, hx, hy](const KernelTable& k, int x, int y) {
                                    // The candidate at (x, y) in picture a is compared with a
                                    // fixed block at (8, 8) in picture b.
                                    return k.sad(a + y * lx + x, b + 8 * lx + 8, lx, hx, hy, 16,
                                                 65536);
                                });
            register_macroblock("sse" + suffix, fast, &KernelTable::sse,
                                [a, b, hx, hy](const KernelTable& k, int x, int y) {
                                    return k.sse(a + y * lx + x, b + 8 * lx + 8, lx, hx, hy, 16);
                                });
            register_macroblock("sse_bidirectional" + suffix, fast, &KernelTable::sse_bidirectional,
                                [a, b, hx, hy](const KernelTable& k, int x, int y) {
                                    // The second prediction is read from the transposed position
                                    // (y, x) in b, so the two references move independently.
                                    return k.sse_bidirectional(a + y * lx + x, b + x * lx + y,
                                                               a + 8 * lx + 8, lx, hx, hy, hx, hy,
                                                               16);
                                });
            register_macroblock(
                "make_prediction_16x16" + suffix, fast, &KernelTable::make_prediction,
                [a, dst, hx, hy](const KernelTable& k, int x, int y) {
                    k.make_prediction(a, dst, lx, 16, 16, x, y, 2 * 1 + hx, 2 * 1 + hy, 0);
                    // Returning a written pixel makes DoNotOptimize depend on the kernel's output.
                    return dst[y * lx + x];
                });
            register_macroblock("make_prediction_8x8_average" + suffix, fast,
                                &KernelTable::make_prediction,
                                [a, dst, hx, hy](const KernelTable& k, int x, int y) {
                                    k.make_prediction(a, dst, lx, 8, 8, x, y, hx, hy, 1);
                                    return dst[y * lx + x];
                                });
        }
        register_macroblock("sad_half_cross", fast, &KernelTable::sad_half_cross,
                            [a, b](const KernelTable& k, int x, int y) {
                                int sads[4];
                                k.sad_half_cross(a + y * lx + x, b + 8 * lx + 8, lx, 16, sads);
                                // The kernel fills four sums; two of them are returned to keep the
                                // result live.
                                return sads[0] + sads[3];
                            });
        register_macroblock("satd", fast, &KernelTable::satd,
                            [a, b](const KernelTable& k, int x, int y) {
                                return k.satd(a + y * lx + x, b + 8 * lx + 8, lx);
                            });
        register_macroblock(
            "variance", fast, &KernelTable::variance,
            [a](const KernelTable& k, int x, int y) { return k.variance(a + y * lx + x, lx); });
    }
}

}  // namespace
}  // namespace zentrova

int main(int argc, char** argv) {
    // The benchmarks are registered at run time, so this must happen before
    // RunSpecifiedBenchmarks, which runs only what is registered then.
    zentrova::register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
