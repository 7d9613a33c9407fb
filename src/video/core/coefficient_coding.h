#pragma once

// Writers of the coefficient data of one block: the DC differential of intra blocks and the
// run/level codes with their escapes. They are templates over the bit writer so that tests
// can collect the bits in a plain string; any type with put_bits(uint32_t value, int n) that
// appends the low n bits of value works.
//
// The range checks return false and leave the text of the failure in `error`; the caller
// stops writing the stream at once.

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text_format.h"
#include "video/core/vlc_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zentrova {

struct BlockCodingOptions {
    bool mpeg1_syntax = true;
    int intra_vlc_format = 0;  // 1: intra AC codes from Table B.15
    int alternate_scan = 0;
};

template <class Writer>
inline void put_code(Writer& w, VlcCode code) {
    w.put_bits(code.bits, code.length);
}

// Number of significant bits of |value| (0 for 0): the dct_dc_size of a DC differential.
inline int dc_size_of(int value) {
    unsigned magnitude = static_cast<unsigned>(std::abs(value));
    int size = 0;
    while (magnitude) {
        ++size;
        magnitude >>= 1;
    }
    return size;
}

// dct_dc_differential with its size code; luminance (cc 0) or chrominance table.
template <class Writer>
inline bool write_dc(Writer& w, bool luminance, int value, bool mpeg1_syntax, std::string& error) {
    const int magnitude = std::abs(value);
    if (magnitude > 2047 || (mpeg1_syntax && magnitude > 255)) {
        error = strprintf("DC value out of range (%d).", value);
        return false;
    }
    const int size = dc_size_of(value);
    put_code(w, luminance ? kDcSizeLuminanceCodes[size] : kDcSizeChrominanceCodes[size]);
    if (size > 0) {
        const int bits = value >= 0 ? value : value + (1 << size) - 1;
        w.put_bits(static_cast<uint32_t>(bits), size);
    }
    return true;
}

// The failure of write_coefficient, kept out of the coding loops.
[[gnu::cold, gnu::noinline]] inline bool ac_value_out_of_range(int run, int level,
                                                               std::string& error) {
    error = strprintf("AC value out of range (run=%d, signed_level=%d).", run, level);
    return false;
}

// One run/level pair from Table B.14 (table_one 0) or B.15, or as an escape.
template <class Writer>
inline bool write_coefficient(Writer& w, int run, int level, int table_one, bool mpeg1_syntax,
                              std::string& error) {
    const int magnitude = std::abs(level);
    if (run < 0 || run > 63 || level == 0 || magnitude > 2047 || (mpeg1_syntax && magnitude > 255))
        [[unlikely]] {
        return ac_value_out_of_range(run, level, error);
    }
    if (coefficient_lookup_allowed(run, magnitude)) {
        const VlcCode code = kCoefficientCodes[table_one ? 1 : 0][run][magnitude];
        if (code.length) {
            // Code and sign bit together in one call.
            w.put_bits((static_cast<uint32_t>(code.bits) << 1) | (level < 0 ? 1u : 0u),
                       code.length + 1);
            return true;
        }
    }
    put_code(w, kCoefficientEscape);
    w.put_bits(static_cast<uint32_t>(run), 6);
    if (!mpeg1_syntax) {
        w.put_bits(static_cast<uint32_t>(level), 12);
    } else {
        if (level > 127) w.put_bits(0x00, 8);
        if (level < -127) w.put_bits(0x80, 8);
        w.put_bits(static_cast<uint32_t>(level), 8);
    }
    return true;
}

// write_coefficient for the levels of a block, whose runs are never negative: the codes of
// the table, sign included, in one write straight from it; escapes and values out of range
// go the long way.
template <class Writer>
inline bool write_block_coefficient(Writer& w, int run, int level,
                                    const std::array<std::array<VlcCode, 41>, 32>& codes,
                                    int table_one, bool mpeg1_syntax, std::string& error) {
    const auto magnitude = static_cast<unsigned>(std::abs(level));
    if (static_cast<unsigned>(run) < 32 && magnitude < 41) {
        const VlcCode code = codes[static_cast<size_t>(run)][magnitude];
        if (code.length) [[likely]] {
            w.put_bits(
                (static_cast<uint32_t>(code.bits) << 1) | (static_cast<uint32_t>(level) >> 31),
                code.length + 1);
            return true;
        }
    }
    return write_coefficient(w, run, level, table_one, mpeg1_syntax, error);
}

// The first coefficient of a non-intra block: run 0, level +-1 is the short code 1s.
template <class Writer>
inline bool write_first_coefficient(Writer& w, int run, int level, bool mpeg1_syntax,
                                    std::string& error) {
    if (run == 0 && (level == 1 || level == -1)) {
        w.put_bits(level < 0 ? 3u : 2u, 2);
        return true;
    }
    return write_coefficient(w, run, level, 0, mpeg1_syntax, error);
}

// Bit i set when block[i] (raster order) is not zero.
inline uint64_t nonzero_coefficients(const int16_t* block) {
#if defined(__SSE2__)
    // A saturating pack keeps every non-zero level non-zero, so one byte compare serves
    // sixteen levels; the zeros are gathered and turned over once.
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
        const auto bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), zero)));
        zeros |= static_cast<uint64_t>(bits) << (16 * i);
    }
    return ~zeros;
#else
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (block[i] != 0) mask |= uint64_t{1} << i;
    return mask;
#endif
}

// Raster index -> scan position, the inverse of kScanOrders.
inline constexpr std::array<std::array<uint8_t, 64>, 2> kInverseScanOrders = [] {
    std::array<std::array<uint8_t, 64>, 2> inverse{};
    for (size_t t = 0; t < 2; ++t)
        for (size_t n = 0; n < 64; ++n) inverse[t][kScanOrders[t][n]] = static_cast<uint8_t>(n);
    return inverse;
}();

// Per scan order, per byte of a raster mask (one row of the block), and per value of that
// byte: the scan positions of its raster places. Eight lookups turn a whole mask, however
// many levels it holds; a row without levels reads entry 0, always at hand.
inline constexpr auto kScanPositionsOfRow = [] {
    std::array<std::array<std::array<uint64_t, 256>, 8>, 2> rows{};
    for (size_t t = 0; t < 2; ++t)
        for (size_t row = 0; row < 8; ++row)
            for (size_t value = 0; value < 256; ++value)
                for (size_t column = 0; column < 8; ++column)
                    if (value & (size_t{1} << column))
                        rows[t][row][value] |= uint64_t{1}
                                               << kInverseScanOrders[t][8 * row + column];
    return rows;
}();

// The raster places of `raster_mask` as scan positions: bit n set when the raster place at
// scan position n is.
inline uint64_t scan_positions_of(uint64_t raster_mask, int alternate_scan) {
    const auto& rows = kScanPositionsOfRow[alternate_scan ? 1 : 0];
    uint64_t scan_mask = 0;
    for (size_t row = 0; row < 8; ++row)
        scan_mask |= rows[row][static_cast<uint8_t>(raster_mask >> (8 * row))];
    return scan_mask;
}

// Bit n set when the coefficient at scan position n is not zero: the coding loops jump from
// one non-zero coefficient to the next, the run being the distance between them.
inline uint64_t nonzero_scan_positions(const int16_t* block, int alternate_scan) {
    return scan_positions_of(nonzero_coefficients(block), alternate_scan);
}

// An intra block: DC differential against `dc_predictor` (updated), then the AC levels in
// scan order and the end of block. `scan_positions`: the block's nonzero_scan_positions,
// when the caller has them already (the DC's bit is not read).
template <class Writer>
inline bool write_intra_block(Writer& w, const int16_t* block, uint64_t scan_positions,
                              bool luminance, int& dc_predictor, const BlockCodingOptions& options,
                              std::string& error) {
    const int dct_diff = block[0] - dc_predictor;
    dc_predictor = block[0];
    if (!write_dc(w, luminance, dct_diff, options.mpeg1_syntax, error)) return false;
    const uint8_t* scan = kScanOrders[options.alternate_scan ? 1 : 0].data();
    const auto& codes = kCoefficientCodes[options.intra_vlc_format ? 1 : 0];
    int previous = 0;  // the DC position
    for (uint64_t remaining = scan_positions & ~uint64_t{1}; remaining != 0;
         remaining &= remaining - 1) {
        const int n = std::countr_zero(remaining);
        if (!write_block_coefficient(w, n - previous - 1, block[scan[n]], codes,
                                     options.intra_vlc_format, options.mpeg1_syntax, error))
            return false;
        previous = n;
    }
    put_code(w, options.intra_vlc_format ? kEndOfBlockTableOne : kEndOfBlockTableZero);
    return true;
}

template <class Writer>
inline bool write_intra_block(Writer& w, const int16_t* block, bool luminance, int& dc_predictor,
                              const BlockCodingOptions& options, std::string& error) {
    return write_intra_block(w, block, nonzero_scan_positions(block, options.alternate_scan),
                             luminance, dc_predictor, options, error);
}

// A non-intra block: every level in scan order from position 0, then the end of block.
// `scan_positions`: the block's nonzero_scan_positions, when the caller has them already.
template <class Writer>
inline bool write_non_intra_block(Writer& w, const int16_t* block, uint64_t scan_positions,
                                  const BlockCodingOptions& options, std::string& error) {
    const uint8_t* scan = kScanOrders[options.alternate_scan ? 1 : 0].data();
    uint64_t remaining = scan_positions;
    if (remaining != 0) {
        const int n = std::countr_zero(remaining);
        if (!write_first_coefficient(w, n, block[scan[n]], options.mpeg1_syntax, error))
            return false;
        int previous = n;
        for (remaining &= remaining - 1; remaining != 0; remaining &= remaining - 1) {
            const int m = std::countr_zero(remaining);
            if (!write_block_coefficient(w, m - previous - 1, block[scan[m]], kCoefficientCodes[0],
                                         0, options.mpeg1_syntax, error))
                return false;
            previous = m;
        }
    }
    put_code(w, kEndOfBlockTableZero);
    return true;
}

template <class Writer>
inline bool write_non_intra_block(Writer& w, const int16_t* block,
                                  const BlockCodingOptions& options, std::string& error) {
    return write_non_intra_block(w, block, nonzero_scan_positions(block, options.alternate_scan),
                                 options, error);
}

}  // namespace zentrova
