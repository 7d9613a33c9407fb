#include "video/x86/picture_input_avx2.h"

#include <immintrin.h>

#include <array>

namespace zentrova {

namespace {

// Byte shuffle that gathers channel `channel` of the pixels held by the 16 bytes of load
// `load` into their place among 16 pixels of `bytes` bytes each (0x80 clears the byte).
template <int Bytes>
__m128i channel_shuffle(int channel, int load) {
    alignas(16) std::array<uint8_t, 16> m{};
    for (int i = 0; i < 16; ++i) {
        const int index = Bytes * i + channel - 16 * load;
        m[static_cast<size_t>(i)] = index >= 0 && index < 16 ? static_cast<uint8_t>(index) : 0x80;
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m.data()));
}

template <int Bytes>
struct Deinterleave {
    __m128i mask[3][Bytes];
    __m256i wide_mask[3][Bytes];  // the same in both halves
    Deinterleave() {
        for (int c = 0; c < 3; ++c) {
            for (int s = 0; s < Bytes; ++s) {
                mask[c][s] = channel_shuffle<Bytes>(c, s);
                wide_mask[c][s] = _mm256_broadcastsi128_si256(mask[c][s]);
            }
        }
    }
    // Channel c of 32 pixels as bytes: pixels 0..15 in the low 128-bit half, 16..31 in the
    // high one (pshufb works within each half, with the same masks).
    void run32(const uint8_t* p, __m256i out[3]) const {
        __m256i loads[Bytes];
        for (int s = 0; s < Bytes; ++s) {
            loads[s] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * s))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * Bytes + 16 * s)), 1);
        }
        for (int c = 0; c < 3; ++c) {
            __m256i v = _mm256_shuffle_epi8(loads[0], wide_mask[c][0]);
            for (int s = 1; s < Bytes; ++s)
                v = _mm256_or_si256(v, _mm256_shuffle_epi8(loads[s], wide_mask[c][s]));
            out[c] = v;
        }
    }
    // Channel c of 16 pixels, widened to 16-bit lanes.
    void run(const uint8_t* p, __m256i out[3]) const {
        __m128i loads[Bytes];
        for (int s = 0; s < Bytes; ++s)
            loads[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * s));
        for (int c = 0; c < 3; ++c) {
            __m128i v = _mm_shuffle_epi8(loads[0], mask[c][0]);
            for (int s = 1; s < Bytes; ++s)
                v = _mm_or_si128(v, _mm_shuffle_epi8(loads[s], mask[c][s]));
            out[c] = _mm256_cvtepu8_epi16(v);
        }
    }
};

inline void store_bytes(uint8_t* out, __m256i words) {
    const __m128i packed =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

// Unsigned 16-bit lanes: each partial sum gets a multiple of 256 added so that it is never
// negative and stays below 65536; the logical shift then equals the arithmetic one of the
// scalar code plus that multiple, which the final constant takes back.
template <int Bytes>
int convert_row(const uint8_t* pixels, int columns, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    static const Deinterleave<Bytes> deinterleave;
    const __m256i c256 = _mm256_set1_epi16(256);
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i c3 = _mm256_set1_epi16(3);
    auto mul = [](__m256i v, int k) { return _mm256_mullo_epi16(v, _mm256_set1_epi16(k)); };
    // The three values of 16 pixels (16-bit lanes) from their blue, green and red.
    struct Values {
        __m256i y, cb, cr;
    };
    auto convert = [&](__m256i b, __m256i g, __m256i r) {
        const __m256i ng = _mm256_sub_epi16(c256, g);
        const __m256i y0 = _mm256_add_epi16(_mm256_add_epi16(mul(b, 29), mul(g, 150)), c128);
        const __m256i y1 = _mm256_add_epi16(mul(r, 77), c128);
        const __m256i b0 = _mm256_add_epi16(_mm256_add_epi16(mul(b, 131), mul(ng, 87)), c128);
        const __m256i b1 = _mm256_add_epi16(mul(_mm256_sub_epi16(c256, r), 44), c128);
        const __m256i r0 = _mm256_add_epi16(
            _mm256_add_epi16(mul(_mm256_sub_epi16(c256, b), 21), mul(ng, 110)), c128);
        const __m256i r1 = _mm256_add_epi16(mul(r, 131), c128);
        return Values{
            _mm256_add_epi16(_mm256_srli_epi16(y0, 8), _mm256_srli_epi16(y1, 8)),
            _mm256_sub_epi16(_mm256_add_epi16(_mm256_srli_epi16(b0, 8), _mm256_srli_epi16(b1, 8)),
                             c3),
            _mm256_sub_epi16(_mm256_add_epi16(_mm256_srli_epi16(r0, 8), _mm256_srli_epi16(r1, 8)),
                             c3)};
    };
    int x = 0;
    // 32 pixels a step: the unpacks give pixels 0..7 and 16..23 (low) and 8..15 and 24..31
    // (high), and the pack puts them back in order.
    const __m256i zero = _mm256_setzero_si256();
    for (; x + 32 <= columns; x += 32) {
        __m256i ch[3];
        deinterleave.run32(pixels + Bytes * x, ch);
        const Values lo =
            convert(_mm256_unpacklo_epi8(ch[0], zero), _mm256_unpacklo_epi8(ch[1], zero),
                    _mm256_unpacklo_epi8(ch[2], zero));
        const Values hi =
            convert(_mm256_unpackhi_epi8(ch[0], zero), _mm256_unpackhi_epi8(ch[1], zero),
                    _mm256_unpackhi_epi8(ch[2], zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), _mm256_packus_epi16(lo.y, hi.y));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + x), _mm256_packus_epi16(lo.cb, hi.cb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + x), _mm256_packus_epi16(lo.cr, hi.cr));
    }
    for (; x + 16 <= columns; x += 16) {
        __m256i ch[3];
        deinterleave.run(pixels + Bytes * x, ch);
        const __m256i b = ch[0];
        const __m256i g = ch[1];
        const __m256i r = ch[2];
        const __m256i ng = _mm256_sub_epi16(c256, g);
        // y = ((29b + 150g + 128) >> 8) + ((77r + 128) >> 8)
        const __m256i y0 = _mm256_add_epi16(_mm256_add_epi16(mul(b, 29), mul(g, 150)), c128);
        const __m256i y1 = _mm256_add_epi16(mul(r, 77), c128);
        store_bytes(y + x, _mm256_add_epi16(_mm256_srli_epi16(y0, 8), _mm256_srli_epi16(y1, 8)));
        // cb: 131b - 87g + 128 + 87 * 256 and -44r + 128 + 44 * 256
        const __m256i b0 = _mm256_add_epi16(_mm256_add_epi16(mul(b, 131), mul(ng, 87)), c128);
        const __m256i b1 = _mm256_add_epi16(mul(_mm256_sub_epi16(c256, r), 44), c128);
        store_bytes(cb + x,
                    _mm256_sub_epi16(
                        _mm256_add_epi16(_mm256_srli_epi16(b0, 8), _mm256_srli_epi16(b1, 8)), c3));
        // cr: -21b - 110g + 128 + 131 * 256 and 131r + 128
        const __m256i r0 = _mm256_add_epi16(
            _mm256_add_epi16(mul(_mm256_sub_epi16(c256, b), 21), mul(ng, 110)), c128);
        const __m256i r1 = _mm256_add_epi16(mul(r, 131), c128);
        store_bytes(cr + x,
                    _mm256_sub_epi16(
                        _mm256_add_epi16(_mm256_srli_epi16(r0, 8), _mm256_srli_epi16(r1, 8)), c3));
    }
    return x;
}

// Studio range: each value is a 15-bit weighted sum of red, green and blue plus a rounding
// offset, exact in 32-bit lanes. One pixel per 32-bit lane: a byte shuffle puts (red, green)
// and (blue, 256) there as 16-bit pairs straight from the packed pixels, and madd weighs them
// with (red weight, green weight) and (blue weight, offset / 256).
template <int Bytes>
struct StudioShuffle {
    // Pixels 0..3 of the low 128-bit half start at byte 0 of its load, those of the high half
    // at byte `high_start` (24-bit pixels load their last four from 4 bytes early, so that no
    // load reads past the last pixel).
    __m256i rg, b;
    static constexpr int high_start = Bytes == 3 ? 4 : 0;
    StudioShuffle() {
        alignas(32) std::array<uint8_t, 32> m_rg{};
        alignas(32) std::array<uint8_t, 32> m_b{};
        for (int half = 0; half < 2; ++half) {
            for (int i = 0; i < 4; ++i) {
                const int base = (half == 0 ? 0 : high_start) + Bytes * i;
                const size_t at = static_cast<size_t>(16 * half + 4 * i);
                m_rg[at] = static_cast<uint8_t>(base + 2);
                m_rg[at + 1] = 0x80;
                m_rg[at + 2] = static_cast<uint8_t>(base + 1);
                m_rg[at + 3] = 0x80;
                m_b[at] = static_cast<uint8_t>(base);
                m_b[at + 1] = 0x80;
                m_b[at + 2] = 0x80;
                m_b[at + 3] = 0x80;
            }
        }
        rg = _mm256_load_si256(reinterpret_cast<const __m256i*>(m_rg.data()));
        b = _mm256_load_si256(reinterpret_cast<const __m256i*>(m_b.data()));
    }
};

template <int Bytes>
int convert_row_studio(const uint8_t* pixels, int columns, uint8_t* y, uint8_t* cb, uint8_t* cr,
                       const int weights[3][4]) {
    static const StudioShuffle<Bytes> shuffle;
    __m256i w_rg[3], w_b[3];
    for (int c = 0; c < 3; ++c) {
        w_rg[c] =
            _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(weights[c][1]) << 16) |
                                               (static_cast<uint32_t>(weights[c][0]) & 0xFFFFu)));
        w_b[c] =
            _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(weights[c][3] >> 8) << 16) |
                                               (static_cast<uint32_t>(weights[c][2]) & 0xFFFFu)));
    }
    const __m256i b_high_word = _mm256_set1_epi32(256 << 16);
    uint8_t* out[3] = {y, cb, cr};
    // 32 pixels a step in four groups: group q holds pixels 4q .. 4q + 3 in its low half and
    // 16 + 4q .. 19 + 4q in its high one, so that the packs (which work within halves) leave
    // pixels 0..15 in the low half and 16..31 in the high one, in order.
    auto convert32 = [&](int x) {
        const uint8_t* p = pixels + Bytes * x;
        __m256i rg[4], b1[4];
        for (int q = 0; q < 4; ++q) {
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Bytes * 4 * q))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Bytes * (16 + 4 * q) -
                                                                 StudioShuffle<Bytes>::high_start)),
                1);
            rg[q] = _mm256_shuffle_epi8(v, shuffle.rg);
            b1[q] = _mm256_or_si256(_mm256_shuffle_epi8(v, shuffle.b), b_high_word);
        }
        // One channel at a time, so that the pairs, the sums and the weights fit the registers.
        for (int c = 0; c < 3; ++c) {
            __m256i values[4];
            for (int q = 0; q < 4; ++q) {
                const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg[q], w_rg[c]),
                                                     _mm256_madd_epi16(b1[q], w_b[c]));
                values[q] = _mm256_srai_epi32(sum, 15);
            }
            const __m256i words_lo = _mm256_packs_epi32(values[0], values[1]);
            const __m256i words_hi = _mm256_packs_epi32(values[2], values[3]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[c] + x),
                                _mm256_packus_epi16(words_lo, words_hi));
        }
    };
    int x = 0;
    for (; x + 32 <= columns; x += 32) convert32(x);
    // A last group overlapping the one before finishes the row (the pixels it repeats come
    // out the same).
    if (x < columns && columns >= 32) {
        convert32(columns - 32);
        x = columns;
    }
    return x;
}

// 228 s0 + 70 s1 - 37 s2 - 21 s3 + 11 s4 + 5 s5 + 256 >> 9 for 16 lanes of pair sums,
// in 32-bit products, clipped to 0..255 and stored.
inline void filter_and_store(const __m256i s[6], uint8_t* out) {
    const __m256i k01 = _mm256_set1_epi32((70 << 16) | 228);
    const __m256i k23 =
        _mm256_set1_epi32(static_cast<int>((0xFFFFu - 20u) << 16 | (0xFFFFu - 36u)));
    const __m256i k45 = _mm256_set1_epi32((5 << 16) | 11);
    const __m256i round = _mm256_set1_epi32(256);
    auto half = [&](auto unpack) {
        __m256i v = _mm256_madd_epi16(unpack(s[0], s[1]), k01);
        v = _mm256_add_epi32(v, _mm256_madd_epi16(unpack(s[2], s[3]), k23));
        v = _mm256_add_epi32(v, _mm256_madd_epi16(unpack(s[4], s[5]), k45));
        return _mm256_srai_epi32(_mm256_add_epi32(v, round), 9);
    };
    const __m256i lo = half([](__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); });
    const __m256i hi = half([](__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); });
    store_bytes(out, _mm256_packs_epi32(lo, hi));
}

// The chroma filter's taps as pmaddubsw byte-pair weights (unsigned samples times signed
// weights, summed in pairs into 16-bit lanes), and the sum that finishes 16 outputs. The
// outer eight taps sum to -29580 .. 4080; the middle ones are split so that no pair sum
// exceeds 16 bits: 228 (s0 + s1) + 70 (s-1 + s2) is 2 (35 s-1 + 57 s0) + 2 (57 s1 + 35 s2)
// + 2 (57 s0 + 57 s1).
struct PairedChromaTaps {
    static __m256i pair(int a, int b) {
        return _mm256_set1_epi16(static_cast<short>((b & 0xFF) << 8 | (a & 0xFF)));
    }
    const __m256i m5 = pair(5, 11);
    const __m256i m3 = pair(-21, -37);
    const __m256i p3 = pair(-37, -21);
    const __m256i p5 = pair(11, 5);
    const __m256i m1 = pair(35, 57);
    const __m256i p1 = pair(57, 35);
    const __m256i centre = pair(57, 57);
    // From the weighed pairs (s-1, s0), (s1, s2), (s0, s1) and the outer taps' sum: the 16
    // outputs, rounded, before they are packed to bytes.
    __m256i finish(__m256i m1w, __m256i p1w, __m256i m0w, __m256i outer) const {
        const __m256i twos = _mm256_set1_epi16(2);
        const __m256i two_one = _mm256_set1_epi32((1 << 16) | 2);
        outer = _mm256_add_epi16(outer, _mm256_set1_epi16(256));
        const auto sum = [&](__m256i sides, __m256i centre_outer) {
            return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(sides, twos),
                                                      _mm256_madd_epi16(centre_outer, two_one)),
                                     9);
        };
        return _mm256_packs_epi32(
            sum(_mm256_unpacklo_epi16(m1w, p1w), _mm256_unpacklo_epi16(m0w, outer)),
            sum(_mm256_unpackhi_epi16(m1w, p1w), _mm256_unpackhi_epi16(m0w, outer)));
    }
};

}  // namespace

int convert_row_fast_avx2(const uint8_t* pixels, int bytes_per_pixel, int columns, uint8_t* y,
                          uint8_t* cb, uint8_t* cr) {
    return bytes_per_pixel == 3 ? convert_row<3>(pixels, columns, y, cb, cr)
                                : convert_row<4>(pixels, columns, y, cb, cr);
}

int convert_row_studio_avx2(const uint8_t* pixels, int bytes_per_pixel, int columns, uint8_t* y,
                            uint8_t* cb, uint8_t* cr, const int weights[3][4]) {
    return bytes_per_pixel == 3 ? convert_row_studio<3>(pixels, columns, y, cb, cr, weights)
                                : convert_row_studio<4>(pixels, columns, y, cb, cr, weights);
}

int subsample_row_phase_shifted_avx2(const uint8_t* row, uint8_t* out, int k_first, int k_end) {
    const PairedChromaTaps weights;
    auto load = [&](int k, int o) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * k + o));
    };
    // The 16 sums of outputs k .. k + 15 in 16-bit lanes, before the shift.
    auto filter16 = [&](int k) {
        __m256i outer = _mm256_maddubs_epi16(load(k, -5), weights.m5);
        outer = _mm256_add_epi16(outer, _mm256_maddubs_epi16(load(k, -3), weights.m3));
        outer = _mm256_add_epi16(outer, _mm256_maddubs_epi16(load(k, 3), weights.p3));
        outer = _mm256_add_epi16(outer, _mm256_maddubs_epi16(load(k, 5), weights.p5));
        return weights.finish(_mm256_maddubs_epi16(load(k, -1), weights.m1),
                              _mm256_maddubs_epi16(load(k, 1), weights.p1),
                              _mm256_maddubs_epi16(load(k, 0), weights.centre), outer);
    };
    int k = k_first;
    for (; k + 32 <= k_end; k += 32) {
        const __m256i bytes = _mm256_packus_epi16(filter16(k), filter16(k + 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_permute4x64_epi64(bytes, 0xD8));
    }
    for (; k + 16 <= k_end; k += 16) store_bytes(out + k, filter16(k));
    if (k < k_end && k_end - k_first >= 16) {
        store_bytes(out + k_end - 16, filter16(k_end - 16));
        k = k_end;
    }
    return k;
}

int subsample_vertical_row_avx2(const uint8_t* const taps[12], uint8_t* out, int w) {
    // The two samples of each pair come from two tap rows, interleaved byte by byte.
    const PairedChromaTaps weights;
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        __m256i row[12];
        for (int t = 0; t < 12; ++t)
            row[t] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps[t] + x));
        // Sums of samples 0..7 and 16..23 (lo) and 8..15 and 24..31 (hi) of tap rows a, b.
        struct Words {
            __m256i lo, hi;
        };
        auto weigh = [&](int a, int b, __m256i pair) {
            return Words{_mm256_maddubs_epi16(_mm256_unpacklo_epi8(row[a], row[b]), pair),
                         _mm256_maddubs_epi16(_mm256_unpackhi_epi8(row[a], row[b]), pair)};
        };
        auto add = [](Words u, Words v) {
            return Words{_mm256_add_epi16(u.lo, v.lo), _mm256_add_epi16(u.hi, v.hi)};
        };
        const Words outer = add(add(weigh(0, 1, weights.m5), weigh(2, 3, weights.m3)),
                                add(weigh(8, 9, weights.p3), weigh(10, 11, weights.p5)));
        const Words m1 = weigh(4, 5, weights.m1);
        const Words p1 = weigh(6, 7, weights.p1);
        const Words m0 = weigh(5, 6, weights.centre);
        // The unpacks and packs all work within 128-bit halves, so the samples end in order.
        const __m256i lo = weights.finish(m1.lo, p1.lo, m0.lo, outer.lo);
        const __m256i hi = weights.finish(m1.hi, p1.hi, m0.hi, outer.hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
    }
    auto load = [&](int t) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t] + x)));
    };
    auto filter16 = [&] {
        __m256i s[6];
        for (int t = 0; t < 6; ++t) s[t] = _mm256_add_epi16(load(5 - t), load(6 + t));
        filter_and_store(s, out + x);
    };
    for (; x + 16 <= w; x += 16) filter16();
    if (x < w && w >= 16) {
        x = w - 16;
        filter16();
        x = w;
    }
    return x;
}

}  // namespace zentrova
