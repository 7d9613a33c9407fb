#include "video/trellis_quantiser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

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

// coefficient_bits of every magnitude the code tables hold and every run, per syntax and
// table, so that the search reads a byte instead of branching through the code lookup. A
// magnitude's runs lie in one row: an item's predecessors differ only in their run.
constexpr int kTabledMagnitudes = 41;
struct RunLevelBits {
    uint8_t bits[2][2][kTabledMagnitudes * 64];  // [mpeg1][table_one][magnitude * 64 + run]
    RunLevelBits() {
        for (int syntax = 0; syntax < 2; ++syntax)
            for (int table = 0; table < 2; ++table)
                for (int magnitude = 0; magnitude < kTabledMagnitudes; ++magnitude)
                    for (int run = 0; run < 64; ++run)
                        bits[syntax][table][magnitude * 64 + run] = static_cast<uint8_t>(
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
    const uint8_t* bits_of_level = run_level_bits().bits[options.mpeg1_syntax ? 1 : 0][table_one];
    const uint8_t* matrix = intra ? setup.intra_matrix.data() : setup.non_intra_matrix.data();

    // Costs are whole numbers in 1/1024 of a squared-error unit: intra reconstructions are
    // multiples of 1/16 and non-intra ones of 1/32, so every error is a whole number there,
    // and lambda (a quarter of mquant^2) per bit is 256 mquant^2. The sums are exact, so the
    // search may add them in any order.
    const int64_t lambda = int64_t{256} * mquant * mquant;  // kTrellisLambda * mquant^2
    static_assert(kTrellisLambda == 0.25);

    // The non-zero levels in scan order, with what each candidate costs in error. Each item
    // has one value or two: its level, and one less when that is tried and not zero.
    struct Item {
        int position;  // scan position
        int raster;
        int magnitude;
        int values;        // 2 when lowering by one to a non-zero level is tried, else 1
        int64_t error[2];  // keeping the level, lowering it by one
        int64_t dropped;   // squared error when it becomes zero
    };
    std::array<Item, 64> items;  // only the first `count` are set
    int count = 0;
    // 1024 times the squared error of level v (v > 0) against amplitude x, weight w.
    const auto squared_error = [&](int x, int v, int w) -> int64_t {
        if (intra) {
            const int64_t e = 16 * x - v * w * mquant;  // 16 times the error
            return 4 * e * e;
        }
        const int64_t e = 32 * x - (2 * v + 1) * w * mquant;  // 32 times the error
        return e * e;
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
            for (uint64_t zero = before_last & ~candidates & ~uint64_t{1}; zero != 0;
                 zero &= zero - 1) {
                const int n = std::countr_zero(zero);
                const int raster = scan[n];
                if (32 * std::abs(coefficients[raster]) > mquant * matrix[raster])
                    candidates |= uint64_t{1} << n;
            }
        }
    }
    for (; candidates != 0; candidates &= candidates - 1) {
        const int n = std::countr_zero(candidates);
        const int raster = scan[n];
        const int amplitude = std::abs(coefficients[raster]);
        const int w = matrix[raster];
        Item& item = items[static_cast<size_t>(count++)];
        item.position = n;
        item.raster = raster;
        item.magnitude = std::max(std::abs(levels[raster]), 1);
        bool raised = levels[raster] == 0;
        // Intra levels are reconstructed at whole steps: the nearest is x / step rounded
        // (halves down: a tie is no reason for the larger level). It lies above the level
        // exactly when x is past the level's half step, 32 x > (2 level + 1) w mquant: the
        // quotient is never within rounding of a half step without being on it, so whole
        // numbers decide and the division is left for the few that pass.
        if (intra && 32 * amplitude > (2 * item.magnitude + 1) * w * mquant) {
            const double step = w * mquant / 16.0;
            const int nearest = static_cast<int>(std::ceil(amplitude / step - 0.5));
            if (nearest > item.magnitude && nearest <= setup.level_limit) {
                item.magnitude = nearest;
                raised = true;
            }
        }
        // Lowering a larger level saves a bit or two at a large cost in error: only small
        // levels, and raised ones, are worth the search. Lowering a 1 is dropping it, which
        // the runs over it already weigh.
        item.values = 1 + (item.magnitude == 2 || (raised && item.magnitude > 1));
        item.error[0] = squared_error(amplitude, item.magnitude, w);
        item.error[1] = item.values == 2 ? squared_error(amplitude, item.magnitude - 1, w) : 0;
        item.dropped = int64_t{1024} * amplitude * amplitude;
    }
    if (count == 0) return intra ? 1 : 0;

    // cost[c] below: least cost of items 0..j with item j kept at magnitude - c, the zeros
    // before it included (kNone for a value the item does not have).
    constexpr int64_t kNone = int64_t{1} << 60;
    // The previous kept item and its value: 2 * item + choice, -1 for none (one load per
    // step of the walk back).
    std::array<std::array<int, 2>, 64> from;
    std::array<int64_t, 65> zeros;  // squared error of dropping items 0..j-1
    zeros[0] = 0;
    for (int j = 0; j < count; ++j)
        zeros[static_cast<size_t>(j) + 1] =
            zeros[static_cast<size_t>(j)] + items[static_cast<size_t>(j)].dropped;
    const int start = intra ? 0 : -1;  // the run counts from the position after this
    // The end: after the last kept item, or nothing kept (a non-intra block is then not
    // coded at all and spends no end of block either). Each item's values are weighed as
    // the last kept level as soon as their costs are known.
    const int64_t all_dropped = zeros[static_cast<size_t>(count)];
    const int64_t end_bits = lambda * eob_bits;
    int64_t best_total = all_dropped + (intra ? end_bits : 0);
    int last = -1, last_choice = 0;
    // Per item once its two costs are known: the cheaper of them (the first on a tie, as a
    // scan of both would pick), which alone can lead on to a later item, less the zeros up
    // to and including the item (so that a later item adds only its own zeros before it).
    // Its value 0 is always reachable from the start, so the cheaper cost is always finite.
    std::array<int64_t, 64> reached;
    std::array<int, 64> cheaper_choice;
    std::array<int, 64> positions;
    // Bits per run of a value past the tabled magnitudes (escapes; seldom), the value one
    // less first, as in the table: a value's row is always 64 bytes past the row of the
    // value one less.
    uint8_t escape_rows[2 * 64];
    for (int j = 0; j < count; ++j) {
        const Item& item = items[static_cast<size_t>(j)];
        const int position = item.position;
        positions[static_cast<size_t>(j)] = position;
        const uint8_t* row = bits_of_level + 64;  // the level's bits per run
        if (item.magnitude < kTabledMagnitudes) {
            row = bits_of_level + 64 * item.magnitude;
        } else {
            for (int c = 0; c < item.values; ++c)
                for (int run = 0; run < 64; ++run)
                    escape_rows[64 * (1 - c) + run] = static_cast<uint8_t>(coefficient_bits(
                        run, item.magnitude - c, table_one, options.mpeg1_syntax, false));
            row = escape_rows + 64;
        }
        const uint8_t* lowered_row = row - 64;  // read only when the item has two values
        // Each of the item's values costs, from the start of the block, ... (the zeros
        // before the item and its own error are added after the search, being the same on
        // every path to it)
        int64_t cost[2] = {kNone, kNone};
        int origin[2] = {-1, -1};
        const int first_run = position - start - 1;
        for (int c = 0; c < item.values; ++c) {
            const int v = item.magnitude - c;
            const int first_bits =
                !intra && first_run == 0 && v == 1 ? 2 : (c == 0 ? row : lowered_row)[first_run];
            cost[c] = lambda * first_bits;
        }
        // ... or after a kept level among the last few: dropping longer rows of non-zero
        // levels is never worth it in practice, and the search stays linear.
        const int nearest = std::max(0, j - kPredecessors);
        if (item.values == 1) {
            for (int k = nearest; k < j; ++k) {
                const int run = position - positions[static_cast<size_t>(k)] - 1;
                const int64_t total = reached[static_cast<size_t>(k)] + lambda * row[run];
                if (total < cost[0]) {
                    cost[0] = total;
                    origin[0] = k;
                }
            }
        } else {
            for (int k = nearest; k < j; ++k) {
                const int run = position - positions[static_cast<size_t>(k)] - 1;
                const int64_t kept = reached[static_cast<size_t>(k)] + lambda * row[run];
                if (kept < cost[0]) {
                    cost[0] = kept;
                    origin[0] = k;
                }
                const int64_t lowered = reached[static_cast<size_t>(k)] + lambda * lowered_row[run];
                if (lowered < cost[1]) {
                    cost[1] = lowered;
                    origin[1] = k;
                }
            }
        }
        const int64_t zeros_before = zeros[static_cast<size_t>(j)];
        for (int c = 0; c < item.values; ++c) cost[c] += zeros_before + item.error[c];
        for (int c = 0; c < 2; ++c)
            from[static_cast<size_t>(j)][static_cast<size_t>(c)] =
                origin[c] < 0 ? -1 : 2 * origin[c] + cheaper_choice[static_cast<size_t>(origin[c])];
        // Selects rather than branches: which value ends the block best is hard to foresee.
        const int64_t zeros_after = all_dropped - zeros[static_cast<size_t>(j) + 1] + end_bits;
        for (int c = 0; c < item.values; ++c) {
            const int64_t total = cost[c] + zeros_after;
            const bool better = total < best_total;
            best_total = better ? total : best_total;
            last = better ? j : last;
            last_choice = better ? c : last_choice;
        }
        const int pc = cost[1] < cost[0] ? 1 : 0;
        reached[static_cast<size_t>(j)] = cost[pc] - zeros[static_cast<size_t>(j) + 1];
        cheaper_choice[static_cast<size_t>(j)] = pc;
    }
    // Every candidate zero, then the kept path's values back in (none of them zero).
    for (int j = 0; j < count; ++j) levels[items[static_cast<size_t>(j)].raster] = 0;
    for (int j = last, c = last_choice; j >= 0;) {
        const Item& item = items[static_cast<size_t>(j)];
        const int v = item.magnitude - c;
        // The coefficient's sign, 0 or -1, applied without a branch (signs are random).
        const int sign = static_cast<int>(coefficients[item.raster]) >> 15;
        levels[item.raster] = static_cast<int16_t>((v ^ sign) - sign);
        const int previous = from[static_cast<size_t>(j)][static_cast<size_t>(c)];
        j = previous >> 1;  // -1 stays -1
        c = previous & 1;
    }
    return intra || last >= 0 ? 1 : 0;
}

}  // namespace zentrova
