#include "video/trellis_quantiser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

uint64_t coefficients_past_half_step(const int16_t* coefficients, const uint8_t* matrix,
                                     int mquant) {
#if defined(__SSE2__)
    // |x| > floor(mquant w / 32) is the same test in whole numbers; mquant w < 2^15 fits a
    // lane. |x| is taken unsigned (-32768 gives 32768), compared by a saturating difference.
    const __m128i zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(mquant));
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + 16 * i));
        __m128i past[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i w =
                half ? _mm_unpackhi_epi8(weights, zero) : _mm_unpacklo_epi8(weights, zero);
            const __m128i limit = _mm_srli_epi16(_mm_mullo_epi16(w, scale), 5);
            const __m128i x =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * i + 8 * half));
            const __m128i magnitude = _mm_max_epi16(x, _mm_sub_epi16(zero, x));
            past[half] = _mm_cmpeq_epi16(_mm_subs_epu16(magnitude, limit), zero);
        }
        const auto not_past =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(past[0], past[1])));
        mask |= static_cast<uint64_t>(~not_past & 0xFFFFu) << (16 * i);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (32 * std::abs(coefficients[i]) > mquant * matrix[i]) mask |= uint64_t{1} << i;
    return mask;
#endif
}

namespace {

// coefficient_bits of every magnitude the code tables hold and every run, per syntax and
// table, so that the search reads a byte instead of branching through the code lookup. A
// magnitude's runs lie in one row: an item's predecessors differ only in their run. A third
// table is the first of table zero (the first coefficient of a non-intra block), a fixed
// distance from the plain table's row: kFirstCoefficientTable.
constexpr int kTabledMagnitudes = 41;
constexpr ptrdiff_t kFirstCoefficientTable = 2 * kTabledMagnitudes * 64;
struct RunLevelBits {
    // [mpeg1][table_one, or 2: first][magnitude * 64 + run]
    uint8_t bits[2][3][kTabledMagnitudes * 64];
    RunLevelBits() {
        for (int syntax = 0; syntax < 2; ++syntax)
            for (int table = 0; table < 3; ++table)
                for (int magnitude = 0; magnitude < kTabledMagnitudes; ++magnitude)
                    for (int run = 0; run < 64; ++run)
                        bits[syntax][table][magnitude * 64 + run] = static_cast<uint8_t>(
                            magnitude == 0 ? 0
                                           : coefficient_bits(run, magnitude, table == 1,
                                                              syntax != 0, table == 2));
    }
};

const RunLevelBits& run_level_bits() {
    static const RunLevelBits table;
    return table;
}

}  // namespace

namespace {

// The refinement of one block, intra or not (see refine_quantised_block). kFlatWeight: that
// of every coefficient of a non-intra block when its matrix weighs them all alike (the
// default matrix's 16), as a constant; 0: each looked up.
template <bool kIntra, int kFlatWeight = 0>
uint64_t refine_block(const int16_t* coefficients, int16_t* levels, const QuantiserSetup& setup,
                      int mquant, const BlockCodingOptions& options) {
    const uint8_t* scan = kScanOrders[options.alternate_scan ? 1 : 0].data();
    const int table_one = kIntra ? options.intra_vlc_format : 0;
    const int eob_bits = table_one ? kEndOfBlockTableOne.length : kEndOfBlockTableZero.length;
    const uint8_t* bits_of_level = run_level_bits().bits[options.mpeg1_syntax ? 1 : 0][table_one];
    const uint8_t* matrix = kIntra ? setup.intra_matrix.data() : setup.non_intra_matrix.data();

    // Costs are whole numbers in 1/1024 of a squared-error unit: intra reconstructions are
    // multiples of 1/16 and non-intra ones of 1/32, so every error is a whole number there,
    // and lambda (a quarter of mquant^2) per bit is 256 mquant^2. The sums are exact, so the
    // search may add them in any order and leave out terms that every path shares.
    static_assert(kTrellisLambda == 0.25);
    const int64_t lambda = int64_t{256} * mquant * mquant;
    // 1024 times the squared error of level v (v > 0) against amplitude x, less that of
    // dropping the item (x^2), already shifted into place for the tags below (times 1024):
    // with r the reconstruction times 1024, (1024 x - r)^2 - (1024 x)^2 = r (r - 2048 x),
    // one product instead of two squares. `weight`: intra, the matrix entry w (the rest of
    // the step, 64 mquant, is constant); non-intra, 32 w mquant. All in 64 bits (no
    // widening between the products).
    const int64_t intra_scale = int64_t{64} * mquant;
    const auto error_change = [intra_scale](int x, int v, int64_t weight) -> int64_t {
        const int64_t r = kIntra ? v * weight * intra_scale : (2 * int64_t{v} + 1) * weight;
        return r * (r - 2048 * int64_t{x});
    };

    // The items: the non-zero levels in scan order. Each has one value or two: its level, and
    // one less when that is tried and not zero.
    const uint64_t nonzero = nonzero_coefficients(levels);
    uint64_t candidates = scan_positions_of(nonzero, options.alternate_scan);
    if constexpr (kIntra) {
        candidates &= ~uint64_t{1};
        // Zeros before the last level that lie nearer the first reconstruction level (one
        // step) than zero are candidates too. (One past the last level would need a run and
        // level of its own, seldom worth their bits. Non-intra zeros of 0.75 to 1 step would
        // gain about 0.05 dB at high rates for a fifth more coding time: left out.) The DC
        // is no candidate: raster place 0 is scan position 0.
        if (candidates != 0) {
            const uint64_t before_last = (uint64_t{1} << (63 - std::countl_zero(candidates))) - 1;
            const uint64_t zeros_past =
                coefficients_past_half_step(coefficients, matrix, mquant) & ~nonzero & ~uint64_t{1};
            candidates |= scan_positions_of(zeros_past, options.alternate_scan) & before_last;
        }
    }
    // The DC's bit: the DC level stays as it is.
    const uint64_t dc = kIntra && levels[0] != 0 ? 1 : 0;
    if (candidates == 0) return dc;

    // Per item j, once weighed:
    // - its costs: the least cost of items 0..j with item j kept at its level (kept) or one
    //   less (lowered), less the squared error of dropping every item (the same on every
    //   path).
    // - predecessors[j].reached: the cheaper of its two costs (the first on a tie, as a scan
    //   of both would pick), which alone can lead on to a later item, with the item's own zero
    //   error. Its value 0 is always reachable from the start, so it is always finite.
    // - path[j].origin[c]: the step before value c on its path: the previous kept item and
    //   its value c', as 2 (item + 1) + c' (0: none).
    // A cost carries its path in its low bits: cost * 1024 + the step before it, and 256 more
    // for the lowered value (costs stay within 2^40, so the shifted ones far inside 64 bits).
    // The least of such numbers is the least cost and, among equal costs, the kept value and
    // then the earliest predecessor, as a scan with strict comparisons would choose: the
    // search needs no index of its own. (Ten bits, an even count, keep the scale of the
    // errors a square: see error_change.)
    constexpr int kTagBits = 10;
    constexpr int64_t kTagMask = (int64_t{1} << kTagBits) - 1;
    constexpr int64_t kStepMask = 255;
    constexpr int64_t kLoweredTag = 256;
    const int64_t tagged_lambda = lambda << kTagBits;
    // What later items read of an item, side by side for the search, and what the walk
    // back reads.
    struct Predecessor {
        int64_t reached;  // tagged with the item itself as a step
        ptrdiff_t after;  // minus the scan position: wide, it offsets bit rows
    };
    struct PathStep {
        int16_t magnitude;
        std::array<uint8_t, 2> origin;
        int32_t position;  // the scan position, at hand for the walk back
    };
    std::array<Predecessor, 64> predecessors;
    std::array<PathStep, 64> path;
    // The least cost after a full window of predecessors, paired off rather than in a chain:
    // the tags make every cost in one search distinct, so the least is the same in any order,
    // and a fixed count needs no loop.
    const auto least_after_window = [tagged_lambda](const Predecessor* window,
                                                    const uint8_t* bits_after) {
        std::array<int64_t, kPredecessors> costs;
        for (size_t k = 0; k < kPredecessors; ++k)
            costs[k] = window[k].reached + tagged_lambda * bits_after[window[k].after];
        for (size_t width = kPredecessors / 2; width > 0; width /= 2)
            for (size_t k = 0; k < width; ++k) costs[k] = std::min(costs[k], costs[k + width]);
        return costs[0];
    };
    // The end: after the last kept item, or nothing kept (a non-intra block is then not
    // coded at all and spends no end of block either). Each item's values are weighed as
    // the last kept level as soon as their costs are known. An end is tagged with its item
    // as a step (0: nothing kept), so that the least keeps the earlier on a tie, and the
    // nothing-kept end before any. Every kept end spends the end of block: the ends compare
    // without it, and the nothing-kept one of a non-intra block, which does not, less it.
    int64_t best_end = kIntra ? 0 : -tagged_lambda * eob_bits;
    // Bits per run of a value past the tabled magnitudes (escapes; seldom), the value one
    // less first, as in the table: a value's row is always 64 bytes past the row of the
    // value one less.
    // (With a copy at the first table's distance: no escape has a shorter first code.)
    uint8_t escape_rows[kFirstCoefficientTable + 2 * 64];
    const uint64_t items = candidates;
    int j = 0;
    for (; candidates != 0; candidates &= candidates - 1, ++j) {
        const int position = std::countr_zero(candidates);
        const int raster = scan[position];
        const int amplitude = std::abs(coefficients[raster]);
        const int w = matrix[raster];
        // What error_change weighs the item's levels with.
        const int64_t weight = kIntra ? w : int64_t{32 * (kFlatWeight ? kFlatWeight : w)} * mquant;
        // (Non-intra items are the non-zero levels alone: none starts raised from zero.)
        int magnitude = kIntra ? std::max(std::abs(levels[raster]), 1) : std::abs(levels[raster]);
        bool raised = kIntra && levels[raster] == 0;
        // Intra levels are reconstructed at whole steps: the nearest is x / step rounded
        // (halves down: a tie is no reason for the larger level). It lies above the level
        // exactly when x is past the level's half step, 32 x > (2 level + 1) w mquant: the
        // quotient is never within rounding of a half step without being on it, so whole
        // numbers decide and the division is left for the few that pass.
        if (kIntra && 32 * amplitude > (2 * magnitude + 1) * w * mquant) {
            const double step = w * mquant / 16.0;
            const int nearest = static_cast<int>(std::ceil(amplitude / step - 0.5));
            if (nearest > magnitude && nearest <= setup.level_limit) {
                magnitude = nearest;
                raised = true;
            }
        }
        // Lowering a larger level saves a bit or two at a large cost in error: only small
        // levels, and raised ones, are worth the search. Lowering a 1 is dropping it, which
        // the runs over it already weigh.
        const bool two_values = magnitude == 2 || (raised && magnitude > 1);
        PathStep& step = path[static_cast<size_t>(j)];
        step.magnitude = static_cast<int16_t>(magnitude);
        step.position = position;
        // The kept value's error, weighed now: it is the same after every predecessor, and
        // the coefficient need not be held through the search.
        const int64_t kept_error = error_change(amplitude, magnitude, weight);

        const uint8_t* row = bits_of_level + 64;  // the level's bits per run
        if (magnitude < kTabledMagnitudes) [[likely]] {
            row = bits_of_level + 64 * magnitude;
        } else {
            for (int c = 0; c < 1 + two_values; ++c)
                for (int run = 0; run < 64; ++run)
                    escape_rows[64 * (1 - c) + run] =
                        escape_rows[kFirstCoefficientTable + 64 * (1 - c) + run] =
                            static_cast<uint8_t>(coefficient_bits(run, magnitude - c, table_one,
                                                                  options.mpeg1_syntax, false));
            row = escape_rows + 64;
        }
        const uint8_t* lowered_row = row - 64;  // read only when the item has two values
        // The bits after an item at scan position p are at [-p]: its run is position - p - 1.
        const uint8_t* const bits_after = row + position - 1;
        // Each of the item's values costs, from the start of the block (run position - 1
        // after the DC, position in a non-intra block, there from the first table: a fixed
        // distance from bits_after), ...
        constexpr ptrdiff_t first_bits_at = kIntra ? 0 : kFirstCoefficientTable + 1;
        const int first_bits = bits_after[first_bits_at];
        // (kept: the level; lowered: one less)
        int64_t kept = tagged_lambda * first_bits;
        // ... or after a kept level among the last few: dropping longer rows of non-zero
        // levels is never worth it in practice, and the search stays linear.
        // (A full window ends at the item; a shorter one starts at the first item.)
        const Predecessor* const last_weighed = predecessors.data() + j;
        // The cheaper value is the one that may lead on, and the one that may end the block:
        // the other could only end it at a cost no lower. Its cost tagged with the item as a
        // step is what later items read and what the end weighs.
        const int item_step = 2 * (j + 1);
        int64_t reached;
        const bool full_window = j >= kPredecessors;
        if (!two_values) {
            if (full_window) {
                kept = std::min(kept, least_after_window(last_weighed - kPredecessors, bits_after));
            } else {
                for (const Predecessor* k = predecessors.data(); k != last_weighed; ++k)
                    kept = std::min(kept, k->reached + tagged_lambda * bits_after[k->after]);
            }
            kept += kept_error;
            step.origin[0] = static_cast<uint8_t>(kept & kStepMask);
            reached = (kept & ~kTagMask) + item_step;
        } else {
            const uint8_t* const lowered_bits_after = lowered_row + position - 1;
            const int lowered_first_bits = lowered_bits_after[first_bits_at];
            const int64_t lowered_error =
                error_change(amplitude, magnitude - 1, weight) + kLoweredTag;
            int64_t lowered = tagged_lambda * lowered_first_bits;
            if (full_window) {
                kept = std::min(kept, least_after_window(last_weighed - kPredecessors, bits_after));
                lowered = std::min(
                    lowered, least_after_window(last_weighed - kPredecessors, lowered_bits_after));
            } else {
                for (const Predecessor* k = predecessors.data(); k != last_weighed; ++k) {
                    const ptrdiff_t offset = k->after;
                    const int64_t from = k->reached;
                    kept = std::min(kept, from + tagged_lambda * bits_after[offset]);
                    lowered = std::min(lowered, from + tagged_lambda * lowered_bits_after[offset]);
                }
            }
            kept += kept_error;
            lowered += lowered_error;
            step.origin = {static_cast<uint8_t>(kept & kStepMask),
                           static_cast<uint8_t>(lowered & kStepMask)};
            // The cheaper value (the kept one on a tie: its tag is the lower).
            const int64_t cheaper = std::min(kept, lowered);
            reached = (cheaper & ~kTagMask) + item_step + ((cheaper & kLoweredTag) != 0);
        }
        best_end = std::min(best_end, reached);
        predecessors[static_cast<size_t>(j)] = {reached, -position};
    }
    // The kept path's values (none of them zero), then the items left off it zero. A
    // non-intra level kept as it is needs no writing: only the lowered ones (few) change.
    uint64_t kept_positions = dc;
    for (int at = static_cast<int>(best_end & kStepMask); at != 0;) {
        const auto i = static_cast<size_t>(at / 2 - 1);
        const int c = at & 1;  // the value: 0 kept, 1 lowered
        const PathStep& step = path[i];
        const int position = step.position;
        kept_positions |= uint64_t{1} << position;
        if (kIntra || c != 0) {
            const int raster = scan[position];
            const int v = step.magnitude - c;
            // The coefficient's sign, 0 or -1, applied without a branch (signs are random).
            const int sign = static_cast<int>(coefficients[raster]) >> 15;
            levels[raster] = static_cast<int16_t>((v ^ sign) - sign);
        }
        at = step.origin[static_cast<size_t>(c)];
    }
    for (uint64_t dropped = items & ~kept_positions; dropped != 0; dropped &= dropped - 1)
        levels[scan[std::countr_zero(dropped)]] = 0;
    return kept_positions;
}

}  // namespace

uint64_t refine_quantised_block(const int16_t* coefficients, int16_t* levels, bool intra,
                                const QuantiserSetup& setup, int mquant,
                                const BlockCodingOptions& options) {
    if (intra) return refine_block<true>(coefficients, levels, setup, mquant, options);
    if (setup.uniform_non_intra_weight == 16)
        return refine_block<false, 16>(coefficients, levels, setup, mquant, options);
    return refine_block<false>(coefficients, levels, setup, mquant, options);
}

}  // namespace zentrova
