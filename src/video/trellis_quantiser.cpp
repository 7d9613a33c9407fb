#include "video/trellis_quantiser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zentrova {

namespace {

constexpr int kPredecessors = 8;

}  // namespace

int coefficient_bits(int run, int magnitude, int table_one, bool mpeg1_syntax, bool first) {
    if (first && run == 0 && magnitude == 1) return 2;
    if (coefficient_lookup_allowed(run, magnitude)) {
        const VlcCode code = kCoefficientCodes[table_one ? 1 : 0][static_cast<size_t>(run)]
                                              [static_cast<size_t>(magnitude)];
        if (code.length) return code.length + 1;
    }
    const int escape = kCoefficientEscape.length + 6;
    if (!mpeg1_syntax) return escape + 12;
    return escape + (magnitude > 127 ? 16 : 8);
}

namespace {

// coefficient_bits of every run and the magnitudes the code tables hold, per syntax and
// table, so that the search reads a byte instead of branching through the code lookup.
constexpr int kTabledMagnitudes = 41;
struct RunLevelBits {
    uint8_t bits[2][2][64][kTabledMagnitudes];  // [mpeg1][table_one][run][magnitude]
    RunLevelBits() {
        for (int syntax = 0; syntax < 2; ++syntax)
            for (int table = 0; table < 2; ++table)
                for (int run = 0; run < 64; ++run)
                    for (int magnitude = 0; magnitude < kTabledMagnitudes; ++magnitude)
                        bits[syntax][table][run][magnitude] = static_cast<uint8_t>(
                            magnitude == 0
                                ? 0
                                : coefficient_bits(run, magnitude, table, syntax != 0, false));
    }
};

const RunLevelBits& run_level_bits() {
    static const RunLevelBits table;
    return table;
}

}  // namespace

int refine_quantised_block(const int16_t* coefficients, int16_t* levels, bool intra,
                           const QuantiserSetup& setup, int mquant,
                           const BlockCodingOptions& options) {
    const uint8_t* scan = kScanOrders[options.alternate_scan ? 1 : 0].data();
    const int table_one = intra ? options.intra_vlc_format : 0;
    const int eob_bits = table_one ? kEndOfBlockTableOne.length : kEndOfBlockTableZero.length;
    const double lambda = kTrellisLambda * mquant * mquant;
    const auto& bits_of_run = run_level_bits().bits[options.mpeg1_syntax ? 1 : 0][table_one];
    const auto pair_bits = [&](int run, int magnitude) {
        return magnitude < kTabledMagnitudes
                   ? int{bits_of_run[run][magnitude]}
                   : coefficient_bits(run, magnitude, table_one, options.mpeg1_syntax, false);
    };

    // The non-zero levels in scan order, with what each candidate costs in error.
    struct Item {
        int position;  // scan position
        int raster;
        int magnitude;
        int choices;      // 2 when lowering by one is tried (levels 1 and 2), else 1
        double error[2];  // keeping the level, lowering it by one
        double dropped;   // squared error when it becomes zero
    };
    std::array<Item, 64> items;  // only the first `count` are set
    int count = 0;
    const auto weight = [&](int raster) {
        return intra ? setup.intra_matrix[static_cast<size_t>(raster)]
                     : setup.non_intra_matrix[static_cast<size_t>(raster)];
    };
    // Reconstruction of level v (v > 0) of a coefficient with matrix weight w.
    const auto reconstructed = [&](int v, int w) {
        if (v == 0) return 0.0;
        return intra ? v * w * mquant / 16.0 : (2 * v + 1) * w * mquant / 32.0;
    };
    uint64_t candidates = nonzero_scan_positions(levels, options.alternate_scan);
    if (intra) {
        candidates &= ~uint64_t{1};
        // Zeros before the last level that lie nearer the first reconstruction level (one
        // step) than zero are candidates too. (One past the last level would need a run and
        // level of its own, seldom worth their bits. Non-intra zeros of 0.75 to 1 step would
        // gain about 0.05 dB at high rates for a fifth more coding time: left out.)
        if (candidates != 0) {
            const uint64_t before_last = (uint64_t{1} << (63 - std::countl_zero(candidates))) - 1;
            const uint8_t* inverse = kInverseScanOrders[options.alternate_scan ? 1 : 0].data();
            for (int raster = 1; raster < 64; ++raster) {
                const uint64_t bit = uint64_t{1} << inverse[raster];
                if ((before_last & bit) && levels[raster] == 0 &&
                    32 * std::abs(coefficients[raster]) > mquant * weight(raster))
                    candidates |= bit;
            }
        }
    }
    for (; candidates != 0; candidates &= candidates - 1) {
        const int n = std::countr_zero(candidates);
        const int raster = scan[n];
        const double x = std::abs(coefficients[raster]);
        const int w = weight(raster);
        Item& item = items[static_cast<size_t>(count++)];
        item.position = n;
        item.raster = raster;
        item.magnitude = std::max(std::abs(levels[raster]), 1);
        bool raised = levels[raster] == 0;
        if (intra) {
            // Intra levels are reconstructed at whole steps: the nearest is x / step rounded
            // (halves down: a tie is no reason for the larger level).
            const int nearest = static_cast<int>(std::ceil(x / reconstructed(1, w) - 0.5));
            if (nearest > item.magnitude && nearest <= setup.level_limit) {
                item.magnitude = nearest;
                raised = true;
            }
        }
        // Lowering a larger level saves a bit or two at a large cost in error: only small
        // levels, and raised ones, are worth the search.
        item.choices = item.magnitude <= 2 || raised ? 2 : 1;
        for (int c = 0; c < item.choices; ++c) {
            const double e = x - reconstructed(item.magnitude - c, w);
            item.error[c] = e * e;
        }
        item.dropped = x * x;
    }
    if (count == 0) return intra ? 1 : 0;

    // best[j][c]: least cost of items 0..j with item j kept at magnitude - c (c = 1 only
    // when that is not zero), the zeros before it included.
    constexpr double kNone = std::numeric_limits<double>::infinity();
    std::array<std::array<double, 2>, 64> best;
    std::array<std::array<int, 2>, 64> from;  // previous kept item * 2 + its choice; -1 start
    std::array<double, 65> zeros;             // squared error of dropping items 0..j-1
    zeros[0] = 0.0;
    for (int j = 0; j < count; ++j)
        zeros[static_cast<size_t>(j) + 1] =
            zeros[static_cast<size_t>(j)] + items[static_cast<size_t>(j)].dropped;
    const int start = intra ? 0 : -1;  // the run counts from the position after this
    // Per item once its two costs are known: the cheaper of them (the first on a tie, as a
    // scan of both would pick), which alone can lead on to a later item.
    std::array<double, 64> cheaper;
    std::array<int, 64> cheaper_choice;
    for (int j = 0; j < count; ++j) {
        const Item& item = items[static_cast<size_t>(j)];
        // Each of the item's values costs, from the start of the block, ...
        double cost[2] = {kNone, kNone};
        int origin[2] = {-1, -1};
        for (int c = 0; c < item.choices; ++c) {
            const int v = item.magnitude - c;
            if (v == 0) continue;
            const int first_run = item.position - start - 1;
            const int first_bits = !intra && first_run == 0 && v == 1 ? 2 : pair_bits(first_run, v);
            cost[c] = zeros[static_cast<size_t>(j)] + item.error[c] + lambda * first_bits;
        }
        // ... or after a kept level among the last few: dropping longer rows of non-zero
        // levels is never worth it in practice, and the search stays linear.
        for (int k = std::max(0, j - kPredecessors); k < j; ++k) {
            const double before = cheaper[static_cast<size_t>(k)];
            if (before == kNone) continue;
            const Item& previous = items[static_cast<size_t>(k)];
            const int run = item.position - previous.position - 1;
            const double between =
                zeros[static_cast<size_t>(j)] - zeros[static_cast<size_t>(k) + 1];
            const double reached = before + between;
            for (int c = 0; c < item.choices; ++c) {
                const int v = item.magnitude - c;
                if (v == 0) continue;
                const double total = reached + item.error[c] + lambda * pair_bits(run, v);
                if (total < cost[c]) {
                    cost[c] = total;
                    origin[c] = 2 * k + cheaper_choice[static_cast<size_t>(k)];
                }
            }
        }
        for (int c = 0; c < 2; ++c) {
            best[static_cast<size_t>(j)][static_cast<size_t>(c)] = cost[c];
            from[static_cast<size_t>(j)][static_cast<size_t>(c)] = origin[c];
        }
        const int pc = cost[1] < cost[0] ? 1 : 0;
        cheaper[static_cast<size_t>(j)] = cost[pc];
        cheaper_choice[static_cast<size_t>(j)] = pc;
    }
    // The end: after the last kept item, or nothing kept (a non-intra block is then not
    // coded at all and spends no end of block either).
    double best_total = zeros[static_cast<size_t>(count)] + (intra ? lambda * eob_bits : 0.0);
    int last = -1;
    for (int j = 0; j < count; ++j) {
        for (int c = 0; c < 2; ++c) {
            const double kept = best[static_cast<size_t>(j)][static_cast<size_t>(c)];
            if (kept == kNone) continue;
            const double total = kept + zeros[static_cast<size_t>(count)] -
                                 zeros[static_cast<size_t>(j) + 1] + lambda * eob_bits;
            if (total < best_total) {
                best_total = total;
                last = 2 * j + c;
            }
        }
    }
    // Every level zero, then the kept path's values back in.
    std::array<int, 64> chosen;  // per item: its new magnitude
    std::fill_n(chosen.begin(), count, 0);
    for (int state = last; state >= 0;) {
        const int j = state / 2, c = state % 2;
        chosen[static_cast<size_t>(j)] = items[static_cast<size_t>(j)].magnitude - c;
        state = from[static_cast<size_t>(j)][static_cast<size_t>(c)];
    }
    int any = 0;
    for (int j = 0; j < count; ++j) {
        const Item& item = items[static_cast<size_t>(j)];
        const int v = chosen[static_cast<size_t>(j)];
        int16_t& level = levels[item.raster];
        level = static_cast<int16_t>(coefficients[item.raster] < 0 ? -v : v);
        any |= v != 0;
    }
    return intra ? 1 : any;
}

}  // namespace zentrova
