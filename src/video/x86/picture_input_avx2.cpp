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
// offset, exact in 32-bit lanes: madd pairs (red, green) with their two weights and (blue, 1)
// with the blue weight and 0, and the offset is added after.
struct StudioWeights {
    __m256i rg, b1;
    __m256i offset;
};

inline __m256i studio_value(__m256i rg_lo, __m256i rg_hi, __m256i b1_lo, __m256i b1_hi,
                            const StudioWeights& w) {
    const auto sum = [&](__m256i rg, __m256i b1) {
        const __m256i v =
            _mm256_add_epi32(_mm256_madd_epi16(rg, w.rg), _mm256_madd_epi16(b1, w.b1));
        return _mm256_srai_epi32(_mm256_add_epi32(v, w.offset), 15);
    };
    return _mm256_packs_epi32(sum(rg_lo, b1_lo), sum(rg_hi, b1_hi));
}

template <int Bytes>
int convert_row_studio(const uint8_t* pixels, int columns, uint8_t* y, uint8_t* cb, uint8_t* cr,
                       const int weights[3][4]) {
    static const Deinterleave<Bytes> deinterleave;
    StudioWeights w[3];
    for (int c = 0; c < 3; ++c) {
        w[c].rg =
            _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(weights[c][1]) << 16) |
                                               (static_cast<uint32_t>(weights[c][0]) & 0xFFFFu)));
        w[c].b1 =
            _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(weights[c][2]) & 0xFFFFu));
        w[c].offset = _mm256_set1_epi32(weights[c][3]);
    }
    uint8_t* out[3] = {y, cb, cr};
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    // 32 pixels a step, laid out as in convert_row: the 16-bit unpacks and the packs work
    // within 128-bit halves, so the final byte pack restores the pixel order.
    for (; x + 32 <= columns; x += 32) {
        __m256i ch[3];
        deinterleave.run32(pixels + Bytes * x, ch);
        __m256i words[2][3];  // [low/high 16 pixels of each half][blue, green, red]
        for (int c = 0; c < 3; ++c) {
            words[0][c] = _mm256_unpacklo_epi8(ch[c], zero);
            words[1][c] = _mm256_unpackhi_epi8(ch[c], zero);
        }
        __m256i rg[2][2], b1[2][2];
        for (int h = 0; h < 2; ++h) {
            rg[h][0] = _mm256_unpacklo_epi16(words[h][2], words[h][1]);
            rg[h][1] = _mm256_unpackhi_epi16(words[h][2], words[h][1]);
            b1[h][0] = _mm256_unpacklo_epi16(words[h][0], zero);
            b1[h][1] = _mm256_unpackhi_epi16(words[h][0], zero);
        }
        for (int c = 0; c < 3; ++c) {
            const __m256i lo = studio_value(rg[0][0], rg[0][1], b1[0][0], b1[0][1], w[c]);
            const __m256i hi = studio_value(rg[1][0], rg[1][1], b1[1][0], b1[1][1], w[c]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[c] + x),
                                _mm256_packus_epi16(lo, hi));
        }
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
    const __m256i low_byte = _mm256_set1_epi16(0xFF);
    int k = k_first;
    for (; k + 16 <= k_end; k += 16) {
        // Word j of the load at offset o holds samples 2(k + j) + o and 2(k + j) + o + 1.
        __m256i lo[6];
        __m256i hi[6];
        for (int t = 0; t < 6; ++t) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * k - 5 + 2 * t));
            lo[t] = _mm256_and_si256(v, low_byte);
            hi[t] = _mm256_srli_epi16(v, 8);
        }
        // Taps -5 .. 6: tap 2t - 5 is lo[t], tap 2t - 4 is hi[t].
        __m256i s[6];
        s[0] = _mm256_add_epi16(hi[2], lo[3]);  // taps 0 and 1
        s[1] = _mm256_add_epi16(lo[2], hi[3]);  // -1 and 2
        s[2] = _mm256_add_epi16(hi[1], lo[4]);  // -2 and 3
        s[3] = _mm256_add_epi16(lo[1], hi[4]);  // -3 and 4
        s[4] = _mm256_add_epi16(hi[0], lo[5]);  // -4 and 5
        s[5] = _mm256_add_epi16(lo[0], hi[5]);  // -5 and 6
        filter_and_store(s, out + k);
    }
    return k;
}

int subsample_vertical_row_avx2(const uint8_t* const taps[12], uint8_t* out, int w) {
    int x = 0;
    auto load = [&](int t) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t] + x)));
    };
    for (; x + 16 <= w; x += 16) {
        __m256i s[6];
        for (int t = 0; t < 6; ++t) s[t] = _mm256_add_epi16(load(5 - t), load(6 + t));
        filter_and_store(s, out + x);
    }
    return x;
}

}  // namespace zentrova
