// AVX2 audio kernels: four outputs per vector, each computed with the reference operations
// in the reference order (no fused multiply-add), so the results equal the reference set
// bit for bit.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

// The build may allow FMA for this file; fusing would change the rounding of each step.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "audio/audio_kernels.h"
#include "audio/audio_tables.h"
#include "audio/x86/audio_kernels_x86.h"

namespace zentrova::audio::x86 {

// Built once on first use. The copy exists so window_avx2 can use aligned 32-byte loads, which the
// plain table does not promise.
const AlignedWindow& aligned_window() {
    static const AlignedWindow window = [] {
        AlignedWindow w{};
        for (int i = 0; i < 512; ++i) w.c[i] = kAnalysisWindow[static_cast<std::size_t>(i)];
        return w;
    }();
    return window;
}

// Turns 32 new samples into doubles in [-1, 1) and stores them reversed at the front of fifo, plus
// a second copy 512 values further on. Example: sample 0 lands in fifo[31] and fifo[543], and
// sample 31 lands in fifo[0] and fifo[512].
void push_avx2(const int16_t* samples, double* fifo) {
    // Dividing by 32768 is exact, and so is multiplying by its reciprocal.
    const __m256d scale = _mm256_set1_pd(1.0 / 32768.0);
    // Eight samples per step: one 128-bit load of eight int16 values, widened to int32 and split
    // into two groups of four doubles.
    for (int n = 0; n < 32; n += 8) {
        const __m256i wide =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n)));
        const __m256d lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(wide)), scale);
        const __m256d hi =
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(wide, 1)), scale);
        // Samples n..n+3 go to positions 31-n down to 28-n: reversed.
        const __m256d lo_reversed = _mm256_permute4x64_pd(lo, 0x1B);
        const __m256d hi_reversed = _mm256_permute4x64_pd(hi, 0x1B);
        _mm256_storeu_pd(fifo + 28 - n, lo_reversed);
        _mm256_storeu_pd(fifo + 28 - n + 512, lo_reversed);
        _mm256_storeu_pd(fifo + 24 - n, hi_reversed);
        _mm256_storeu_pd(fifo + 24 - n + 512, hi_reversed);
    }
}

// y[i] for i = 0..63 is the sum over j = 0, 64, ..., 448 of x[i + j] * c[i + j]. Each lane starts
// from zero and adds its eight products in increasing j, so every output sees the same order of
// additions.
void window_avx2(const double* fifo, int offset, double* y) {
    const double* c = aligned_window().c;
    const double* x = fifo + offset;
    for (int i = 0; i < 64; i += 8) {
        __m256d sum0 = _mm256_setzero_pd();
        __m256d sum1 = _mm256_setzero_pd();
        for (int j = 0; j < 512; j += 64) {
            sum0 = _mm256_add_pd(
                sum0, _mm256_mul_pd(_mm256_loadu_pd(x + i + j), _mm256_load_pd(c + i + j)));
            sum1 = _mm256_add_pd(
                sum1, _mm256_mul_pd(_mm256_loadu_pd(x + i + j + 4), _mm256_load_pd(c + i + j + 4)));
        }
        _mm256_storeu_pd(y + i, sum0);
        _mm256_storeu_pd(y + i + 4, sum1);
    }
}

// matrixing_table is 16 rows by 32 inputs. Transposing it puts the 16 row coefficients of each
// input n next to each other, so one aligned load picks up four rows.
const TransposedTable& transposed_table() {
    static const TransposedTable table = [] {
        TransposedTable tt{};
        const MatrixingTable& t = matrixing_table();
        for (int n = 0; n < 32; ++n)
            for (int r = 0; r < 16; ++r) tt.t[n][r] = t[r][n];
        return tt;
    }();
    return table;
}

namespace {

void matrix_step_avx2(const double* y, double* subbands) {
    const TransposedTable& tt = transposed_table();
    // The fold of fold_matrixing_input() four values at a time: v[1+i] = y[15-i] + y[17+i],
    // v[17+i] = y[33+i] - y[63-i]; v[32] is scratch.
    alignas(32) double v[36];
    v[0] = y[16];
    const auto reversed = [](const double* p) {
        return _mm256_permute4x64_pd(_mm256_loadu_pd(p), 0x1B);
    };
    for (int q = 0; q < 4; ++q) {
        _mm256_storeu_pd(v + 1 + 4 * q,
                         _mm256_add_pd(reversed(y + 12 - 4 * q), _mm256_loadu_pd(y + 17 + 4 * q)));
        _mm256_storeu_pd(v + 17 + 4 * q,
                         _mm256_sub_pd(_mm256_loadu_pd(y + 33 + 4 * q), reversed(y + 60 - 4 * q)));
    }
    // Lane q of even[] and odd[] holds rows 4q..4q+3. even[] sums the terms with even n and odd[]
    // those with odd n, each in increasing n.
    __m256d even[4];
    __m256d odd[4];
    for (int q = 0; q < 4; ++q) even[q] = odd[q] = _mm256_setzero_pd();
    // Inputs n and n + 1 are broadcast, and each is multiplied by the four vectors of its
    // transposed row.
    for (int n = 0; n < 32; n += 2) {
        const __m256d ve = _mm256_broadcast_sd(&v[n]);
        const __m256d vo = _mm256_broadcast_sd(&v[n + 1]);
        for (int q = 0; q < 4; ++q) {
            even[q] = _mm256_add_pd(even[q], _mm256_mul_pd(ve, _mm256_load_pd(&tt.t[n][4 * q])));
            odd[q] = _mm256_add_pd(odd[q], _mm256_mul_pd(vo, _mm256_load_pd(&tt.t[n + 1][4 * q])));
        }
    }
    // Row r gives subbands[r] = E + O and subbands[31 - r] = E - O.
    alignas(32) double sum[16];
    alignas(32) double diff[16];
    for (int q = 0; q < 4; ++q) {
        _mm256_store_pd(sum + 4 * q, _mm256_add_pd(even[q], odd[q]));
        _mm256_store_pd(diff + 4 * q, _mm256_sub_pd(even[q], odd[q]));
    }
    // Sixteen rows give all 32 subbands: rows 0..15 fill subbands 0..15, and their differences
    // fill 31 down to 16.
    for (int r = 0; r < 16; ++r) {
        subbands[r] = sum[r];
        subbands[31 - r] = diff[r];
    }
}

}  // namespace

// The steps are independent. Step s reads y[64s..64s+63] and writes subbands[32s..32s+31].
void matrix_avx2(const double* y, int count, double* subbands) {
    for (int step = 0; step < count; ++step) matrix_step_avx2(y + 64 * step, subbands + 32 * step);
}

// For each subband, d = x / scale * a + b, and then code = floor((d + 1) * weight) for d >= -1,
// computed without a floor. Example with weight 4: d = 0.25 gives trunc(1.0) + 4 = 5, and d =
// -0.25 gives trunc(0.75 * 4) = 3. The result is capped at largest, then multiplied by coded and
// truncated. Every field of q is read with aligned loads, so each array must start on a 32-byte
// boundary.
void quantise_avx2(const double* x, const QuantiserRow& q, uint32_t* codes) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    for (int sb = 0; sb < 32; sb += 4) {
        const __m256d weight = _mm256_load_pd(q.weight + sb);
        const __m256d d = _mm256_add_pd(
            _mm256_mul_pd(_mm256_div_pd(_mm256_loadu_pd(x + sb), _mm256_load_pd(q.scale + sb)),
                          _mm256_load_pd(q.a + sb)),
            _mm256_load_pd(q.b + sb));
        // The compare mask ANDed with the bits of 1.0 gives 1.0 where d < 0 and 0.0 elsewhere.
        const __m256d negative = _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_LT_OQ), one);
        __m256d code = _mm256_cvtepi32_pd(
            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(d, negative), weight)));
        // Where d >= 0, the weight added here replaces the +1 that negative values got before the
        // truncation.
        code = _mm256_add_pd(code, _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_GE_OQ), weight));
        code = _mm256_min_pd(code, _mm256_load_pd(q.largest + sb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + sb),
                         _mm256_cvttpd_epi32(_mm256_mul_pd(code, _mm256_load_pd(q.coded + sb))));
    }
}

namespace {

// Control 0x1B takes lanes 3, 2, 1, 0: it reverses the four doubles.
__m256d reversed(__m256d v) {
    return _mm256_permute4x64_pd(v, 0x1B);
}

// One pair of lines k and half - k of a Hartley level, as the reference does it.
void hartley_pair(double* e, double* o, int half, int k, double c, double s) {
    const double ok = o[k];
    const double om = o[half - k];
    // The odd pair (o[k], o[half - k]) is rotated by the twiddle (c, s). The even values then give
    // the sums and the odd slots take the differences.
    const double t1 = ok * c + om * s;
    const double t2 = om * -c + ok * s;
    const double ek = e[k];
    const double em = e[half - k];
    e[k] = ek + t1;
    o[k] = ek - t1;
    e[half - k] = em + t2;
    o[half - k] = em - t2;
}

void hartley_block(double* block, int half, const double* cos, const double* sin) {
    double* e = block;
    double* o = block + half;
    double t = o[0];
    o[0] = e[0] - t;
    e[0] += t;
    const int q = half / 2;
    t = o[q];
    o[q] = e[q] - t;
    e[q] += t;
    // Lines 1..3 one by one, then four lines k..k+3 at a time with their partners
    // half-k-3..half-k read and written backwards; q is a power of two, so the vectors end
    // exactly at q - 1 and never meet the partners.
    const int head = q < 4 ? q : 4;
    for (int k = 1; k < head; ++k) hartley_pair(e, o, half, k, cos[k], sin[k]);
    // XOR with -0.0 flips only the sign bit, giving -c exactly as hartley_pair's om * -c does, so
    // the rounding is the same.
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int k = 4; k < q; k += 4) {
        const __m256d c = _mm256_loadu_pd(cos + k);
        const __m256d s = _mm256_loadu_pd(sin + k);
        const __m256d ok = _mm256_loadu_pd(o + k);
        // Lane i holds o[half - k - i], the partner of o[k + i].
        const __m256d om = reversed(_mm256_loadu_pd(o + half - k - 3));
        const __m256d t1 = _mm256_add_pd(_mm256_mul_pd(ok, c), _mm256_mul_pd(om, s));
        const __m256d t2 =
            _mm256_add_pd(_mm256_mul_pd(om, _mm256_xor_pd(c, sign)), _mm256_mul_pd(ok, s));
        const __m256d ek = _mm256_loadu_pd(e + k);
        const __m256d em = reversed(_mm256_loadu_pd(e + half - k - 3));
        _mm256_storeu_pd(e + k, _mm256_add_pd(ek, t1));
        _mm256_storeu_pd(o + k, _mm256_sub_pd(ek, t1));
        // Results are reversed back, so each one lands on its own line.
        _mm256_storeu_pd(e + half - k - 3, reversed(_mm256_add_pd(em, t2)));
        _mm256_storeu_pd(o + half - k - 3, reversed(_mm256_sub_pd(em, t2)));
    }
}

}  // namespace

// Every block of the level uses the same cos and sin tables, indexed by the line within the block.
void hartley_level_avx2(double* x, int size, int half, const double* cos, const double* sin) {
    for (int b = 0; b < size; b += 2 * half) hartley_block(x + b, half, cos, sin);
}

void spectrum_avx2(const double* h, double* energy, double* cos_phi, double* sin_phi) {
    const PhaseOffset& offset = phase_offset();
    const __m256d offset_cos = _mm256_set1_pd(offset.cos);
    const __m256d offset_sin = _mm256_set1_pd(offset.sin);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d floor_energy = _mm256_set1_pd(0.0005);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int k = 1; k <= 512; k += 4) {
        const __m256d a = _mm256_loadu_pd(h + k);
        const __m256d b = reversed(_mm256_loadu_pd(h + 1024 - k - 3));
        const __m256d sum = _mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
        const __m256d e = _mm256_mul_pd(sum, half);
        // Lines below 0.0005 take that energy with phase (1, 0). This also covers rho = 0, where
        // the divisions give NaN that the blends discard.
        const __m256d floor = _mm256_cmp_pd(e, floor_energy, _CMP_LT_OQ);
        const __m256d rho = _mm256_sqrt_pd(sum);
        const __m256d ct = _mm256_div_pd(b, rho);
        const __m256d st = _mm256_div_pd(_mm256_xor_pd(a, sign), rho);
        const __m256d c =
            _mm256_sub_pd(_mm256_mul_pd(ct, offset_cos), _mm256_mul_pd(st, offset_sin));
        const __m256d s =
            _mm256_add_pd(_mm256_mul_pd(st, offset_cos), _mm256_mul_pd(ct, offset_sin));
        _mm256_storeu_pd(energy + k, _mm256_blendv_pd(e, floor_energy, floor));
        _mm256_storeu_pd(cos_phi + k, _mm256_blendv_pd(c, one, floor));
        _mm256_storeu_pd(sin_phi + k, _mm256_andnot_pd(floor, s));
    }
}

// Predicts each line from the two older generations. The magnitude is 2 r_old - r_oldest, and the
// phase is 2 phi_old - phi_oldest, built from the double-angle and angle-difference rules. cc is
// the distance between the actual and predicted points divided by r + |r_pred|. A steady sine
// predicts exactly and gives 0. Equal magnitudes of 1 with opposite phase give distance 2 over 2,
// which is 1. The current values are then copied into the new generation.
void unpredictability_avx2(const PredictionLines& l) {
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int k = 0; k < kSpectrumStorage; k += 4) {
        const __m256d r_pred = _mm256_sub_pd(_mm256_mul_pd(two, _mm256_loadu_pd(l.r_old + k)),
                                             _mm256_loadu_pd(l.r_oldest + k));
        const __m256d co = _mm256_loadu_pd(l.c_old + k);
        const __m256d so = _mm256_loadu_pd(l.s_old + k);
        const __m256d c2 = _mm256_sub_pd(_mm256_mul_pd(co, co), _mm256_mul_pd(so, so));
        const __m256d s2 = _mm256_mul_pd(_mm256_mul_pd(two, so), co);
        const __m256d c_oldest = _mm256_loadu_pd(l.c_oldest + k);
        const __m256d s_oldest = _mm256_loadu_pd(l.s_oldest + k);
        const __m256d cos_pred =
            _mm256_add_pd(_mm256_mul_pd(c2, c_oldest), _mm256_mul_pd(s2, s_oldest));
        const __m256d sin_pred =
            _mm256_sub_pd(_mm256_mul_pd(s2, c_oldest), _mm256_mul_pd(c2, s_oldest));
        const __m256d r = _mm256_sqrt_pd(_mm256_loadu_pd(l.energy + k));
        const __m256d cos_phi = _mm256_loadu_pd(l.cos_phi + k);
        const __m256d sin_phi = _mm256_loadu_pd(l.sin_phi + k);
        const __m256d dc =
            _mm256_sub_pd(_mm256_mul_pd(r, cos_phi), _mm256_mul_pd(r_pred, cos_pred));
        const __m256d ds =
            _mm256_sub_pd(_mm256_mul_pd(r, sin_phi), _mm256_mul_pd(r_pred, sin_pred));
        // Clearing the sign bit gives |r_pred|, so d is never below r.
        const __m256d d = _mm256_add_pd(r, _mm256_andnot_pd(sign, r_pred));
        const __m256d distance =
            _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dc, dc), _mm256_mul_pd(ds, ds)));
        // The unordered not-equal compare is also true for NaN, but where d is 0 the mask clears
        // the 0/0 result to 0.
        const __m256d nonzero = _mm256_cmp_pd(d, zero, _CMP_NEQ_UQ);
        _mm256_storeu_pd(l.cc + k, _mm256_and_pd(nonzero, _mm256_div_pd(distance, d)));
        _mm256_storeu_pd(l.r_new + k, r);
        _mm256_storeu_pd(l.c_new + k, cos_phi);
        _mm256_storeu_pd(l.s_new + k, sin_phi);
    }
}

namespace {

// Table B.1 with one entry past its end that covers nothing, so that a step up from 62
// never succeeds.
struct CoveringTable {
    double value[64];
};

const CoveringTable& covering_table() {
    static const CoveringTable table = [] {
        CoveringTable t{};
        for (std::size_t j = 0; j < 63; ++j) t.value[j] = kScaleFactorValues[j];
        t.value[63] = -1.0;
        return t;
    }();
    return table;
}

}  // namespace

void scale_factor_indices_avx2(const double* rows, int count, int32_t* indices) {
    // Every bit set except the sign, so the AND gives the absolute value.
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m256d peak[8];
    for (int q = 0; q < 8; ++q) peak[q] = _mm256_setzero_pd();
    for (int s = 0; s < 12; ++s)
        for (int q = 0; q < 8; ++q)
            peak[q] = _mm256_max_pd(
                _mm256_and_pd(_mm256_loadu_pd(rows + 32 * s + 4 * q), magnitude), peak[q]);
    // The estimate 3 - 3 log2(peak), rounded down, from the exponent and the mantissa
    // against 2^(1/3) and 2^(2/3), then checked against the table in both directions: the
    // scalar search four subbands at a time.
    const double* table = covering_table().value;
    const __m256i mantissa_mask = _mm256_set1_epi64x((int64_t{1} << 52) - 1);
    const __m256i cube_root_2 =
        _mm256_set1_epi64x(std::bit_cast<int64_t>(1.2599210498948732) & ((int64_t{1} << 52) - 1));
    const __m256i cube_root_4 =
        _mm256_set1_epi64x(std::bit_cast<int64_t>(1.5874010519681994) & ((int64_t{1} << 52) - 1));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i top = _mm256_set1_epi64x(62);
    // All 32 indices are computed as 64-bit lanes; only the first count are copied out.
    alignas(32) int64_t result[32];
    for (int q = 0; q < 8; ++q) {
        const __m256i bits = _mm256_castpd_si256(peak[q]);
        const __m256i exponent = _mm256_sub_epi64(
            _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7FF)),
            _mm256_set1_epi64x(1023));
        const __m256i mantissa = _mm256_and_si256(bits, mantissa_mask);
        // Compare results are -1 where true: adding them subtracts one.
        __m256i j =
            _mm256_sub_epi64(_mm256_set1_epi64x(3),
                             _mm256_add_epi64(exponent, _mm256_add_epi64(exponent, exponent)));
        // Subtracts 1 wherever the mantissa is nonzero.
        j = _mm256_sub_epi64(j, _mm256_andnot_si256(_mm256_cmpeq_epi64(mantissa, zero), one));
        j = _mm256_add_epi64(j, _mm256_cmpgt_epi64(mantissa, cube_root_2));
        j = _mm256_add_epi64(j, _mm256_cmpgt_epi64(mantissa, cube_root_4));
        // These two blends clamp the estimate to 0..62, so both gathers stay inside the 64-entry
        // table.
        j = _mm256_blendv_epi8(j, zero, _mm256_cmpgt_epi64(zero, j));
        j = _mm256_blendv_epi8(j, top, _mm256_cmpgt_epi64(j, top));
        // Gathers table[j + 1] with a scale of 8 bytes per double. Index 63 is the -1 entry, so 62
        // never steps up. Where that entry still covers the peak, subtracting the -1 mask adds
        // one.
        const __m256d covers_next = _mm256_cmp_pd(
            _mm256_i64gather_pd(table, _mm256_add_epi64(j, one), 8), peak[q], _CMP_GE_OQ);
        j = _mm256_sub_epi64(j, _mm256_castpd_si256(covers_next));
        const __m256d covers = _mm256_cmp_pd(_mm256_i64gather_pd(table, j, 8), peak[q], _CMP_GE_OQ);
        // Where table[j] does not cover the peak and j > 0, adding the -1 mask steps back one.
        const __m256i too_far =
            _mm256_andnot_si256(_mm256_castpd_si256(covers), _mm256_cmpgt_epi64(j, zero));
        j = _mm256_add_epi64(j, too_far);
        _mm256_store_si256(reinterpret_cast<__m256i*>(result + 4 * q), j);
    }
    for (int sb = 0; sb < count; ++sb) indices[sb] = static_cast<int32_t>(result[sb]);
}

// ecb[j] is the sum over k of s[k * kPartitionStorage + j] * e[k], and cb[j] is the same sum over
// c. The table is stored with k outermost, so four neighbouring j are adjacent in memory. Each
// group writes four entries of ecb and cb.
void spreading_avx2(const SpreadingTable& t, const double* e, const double* c, double* ecb,
                    double* cb) {
    // Four partitions j at a time over the union of their spans: outside its own span a
    // row's entries are zero, and adding 0 * e[k] leaves each sum exactly as it was.
    for (int j = 0; j < kPartitionStorage; j += 4) {
        int first = t.first[j];
        int end = t.end[j];
        for (int i = 1; i < 4; ++i) {
            // Rows whose span is empty are skipped. If the union so far is empty, the next row's
            // first replaces it instead of being compared.
            if (t.end[j + i] > t.first[j + i]) {
                first = end > first ? std::min(first, t.first[j + i]) : t.first[j + i];
                end = std::max(end, t.end[j + i]);
            }
        }
        __m256d sum_e = _mm256_setzero_pd();
        __m256d sum_c = _mm256_setzero_pd();
        for (int k = first; k < end; ++k) {
            const __m256d s = _mm256_loadu_pd(t.s + k * kPartitionStorage + j);
            sum_e = _mm256_add_pd(sum_e, _mm256_mul_pd(s, _mm256_broadcast_sd(e + k)));
            sum_c = _mm256_add_pd(sum_c, _mm256_mul_pd(s, _mm256_broadcast_sd(c + k)));
        }
        _mm256_storeu_pd(ecb + j, sum_e);
        _mm256_storeu_pd(cb + j, sum_c);
    }
}

}  // namespace zentrova::audio::x86

namespace zentrova::audio {

// Points the name and each kernel entry assigned here at the AVX2 functions of this file.
void install_avx2_audio_kernels(AudioKernels& k) {
    k.name = "avx2";
    k.push = x86::push_avx2;
    k.window = x86::window_avx2;
    k.matrix = x86::matrix_avx2;
    k.quantise = x86::quantise_avx2;
    k.hartley_level = x86::hartley_level_avx2;
    k.spectrum = x86::spectrum_avx2;
    k.unpredictability = x86::unpredictability_avx2;
    k.scale_factor_indices = x86::scale_factor_indices_avx2;
    k.spreading = x86::spreading_avx2;
}

}  // namespace zentrova::audio
