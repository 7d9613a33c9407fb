/*
 * Runs the constant-rate quantiser control and the stream's buffer timing. init_sequence sets the
 * reaction parameter, the complexities and the starting virtual-buffer fullness for each picture
 * type. init_gop adds a group's budget, and init_picture sets a picture's target and loads that
 * type's fullness. first_mquant and mquant then pick each macroblock's quantiser from fullness and
 * spatial activity, and update_picture folds the picture's size back into the model. The
 * vbv_delay, end-of-picture and window-peak counters are kept alongside.
 */
#include "video/rate_control.h"

#include <algorithm>
#include <cmath>

#include "video/core/quantise.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zentrova {

namespace {

// The table is indexed by frame_rate_code after clamping it to 1..8, and gives the number of
// pictures in each measured window.
constexpr int kWindowLengthByCode[9] = {0, 24, 24, 25, 30, 30, 50, 60, 60};

}  // namespace

void set_row_activities(const uint8_t* luma, const PictureGeometry& g, MacroblockInfo* mbinfo,
                        int row) {
    for (int col = 0; col < g.mb_width; ++col) {
        // Each activity reads the 16x16 luma area at the macroblock's position, using the coded
        // width as the stride.
        mbinfo[row * g.mb_width + col].act =
            macroblock_activity(luma, g.coded_width, 16 * col, 16 * row);
    }
}

// Returns one plus the smallest variance of the four 8x8 luma blocks. One flat block anywhere in
// the macroblock gives activity 1, while a macroblock whose blocks all vary gets a high value.
double macroblock_activity(const uint8_t* luma, int lx, int i, int j) {
    // Sums and sums of squares of the four 8x8 luma blocks (exact integers).
    int sum[4] = {0, 0, 0, 0};
    int sum_sq[4] = {0, 0, 0, 0};
    for (int half = 0; half < 2; ++half) {
        const uint8_t* p = luma + (j + 8 * half) * lx + i;
#if defined(__SSE2__)
        // Both blocks of a half at once: psadbw sums each 8-byte half of a row on its own,
        // and the unpacked low and high halves are the left and right blocks.
        const __m128i zero = _mm_setzero_si128();
        __m128i sums = zero;
        __m128i left_squares = zero;
        __m128i right_squares = zero;
        for (int y = 0; y < 8; ++y) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + y * lx));
            const __m128i lo = _mm_unpacklo_epi8(row, zero);
            const __m128i hi = _mm_unpackhi_epi8(row, zero);
            // The SAD against zero adds each 8-byte half of the row into its own 64-bit lane. Each
            // madd adds the squares of neighbouring pixels into four 32-bit lanes.
            sums = _mm_add_epi64(sums, _mm_sad_epu8(row, zero));
            left_squares = _mm_add_epi32(left_squares, _mm_madd_epi16(lo, lo));
            right_squares = _mm_add_epi32(right_squares, _mm_madd_epi16(hi, hi));
        }
        // Horizontal sums of both square vectors together: lanes 0 and 1 end up holding
        // the left and right totals.
        __m128i pair = _mm_add_epi32(_mm_unpacklo_epi32(left_squares, right_squares),
                                     _mm_unpackhi_epi32(left_squares, right_squares));
        pair = _mm_add_epi32(pair, _mm_srli_si128(pair, 8));
        sum[2 * half] = _mm_cvtsi128_si32(sums);
        sum[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        sum_sq[2 * half] = _mm_cvtsi128_si32(pair);
        sum_sq[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(pair, 4));
#else
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int v = p[y * lx + x];
                sum[2 * half + x / 8] += v;
                sum_sq[2 * half + x / 8] += v * v;
            }
        }
#endif
    }
    double smallest = 0.0;
    for (int b = 0; b < 4; ++b) {
        const double mean = sum[b] / 64.0;
        const double variance = sum_sq[b] / 64.0 - mean * mean;
        if (b == 0 || variance < smallest) smallest = variance;
    }
    return 1.0 + smallest;
}

void RateControl::reset() {
    r_ = 0;
    average_activity_ = 0.0;
    xi_ = xp_ = xb_ = 0;
    // Only the model's parameters are cleared; the buffer timing and window counters keep their
    // values.
    d0i_ = d0p_ = d0b_ = 0;
}

void RateControl::init_sequence(const RateControlConfig& config) {
    config_ = config;
    if (config.constant_bit_rate) {
        const double bit_rate = config.bit_rate;
        end_of_picture_bits_ = 0.0;
        next_ip_delay_ = 0.0;
        decoding_time_ = 0.0;
        gop_bits_left_ = 0.0;
        // Example at 6000000 bit/s and 25 pictures/s: r_ = 480000, xi_ = 8347826 and d0i_ = d0p_ =
        // 154839. The first linear quantiser is then 2 * round(31 * 154839 / 480000) = 20.
        r_ = static_cast<int>(std::floor(2.0 * bit_rate / config.frame_rate + 0.5));
        average_activity_ = 400.0;
        xi_ = static_cast<int>(std::floor(160.0 * bit_rate / 115.0 + 0.5));
        xp_ = static_cast<int>(std::floor(60.0 * bit_rate / 115.0 + 0.5));
        xb_ = static_cast<int>(std::floor(42.0 * bit_rate / 115.0 + 0.5));
        d0i_ = static_cast<int>(std::floor(10.0 * r_ / 31.0 + 0.5));
        d0p_ = static_cast<int>(std::floor(10.0 * r_ / 31.0 + 0.5));
        d0b_ = static_cast<int>(std::floor(14.0 * r_ / 31.0 + 0.5));
    }
    // This runs in both rate modes, so the window peak restarts with each sequence.
    max_window_bits_ = 0;
    window_start_bits_ = 0;
    window_count_ = 0;
    const int code = std::clamp(config.frame_rate_code, 1, 8);
    window_length_ = kWindowLengthByCode[code];
}

void RateControl::init_gop(int np, int nb) {
    // The budget is added to what is left of the previous group rather than replacing it. Example:
    // np=3 and nb=8 at 6 Mbit/s and 25/s add 12 * 240000 = 2880000 bits.
    gop_bits_left_ += std::floor((np + nb + 1) * config_.bit_rate / config_.frame_rate + 0.5);
    np_ = np;
    nb_ = nb;
}

void RateControl::init_picture(PictureType type, const uint8_t* luma, const PictureGeometry& g,
                               MacroblockInfo* mbinfo, uint64_t bit_count) {
    const double R = gop_bits_left_;
    double T;
    if (type == PictureType::I) {
        // The products Np*Xp and Nb*Xb are 32-bit integers here.
        const int32_t np_xp =
            static_cast<int32_t>(static_cast<uint32_t>(np_) * static_cast<uint32_t>(xp_));
        const int32_t nb_xb =
            static_cast<int32_t>(static_cast<uint32_t>(nb_) * static_cast<uint32_t>(xb_));
        // The bits left are divided among the group's remaining pictures, each weighted by its
        // type's complexity relative to this type, with B pictures weighted down by 1.4.
        T = std::floor(R / (1.0 + np_xp / static_cast<double>(xi_) + nb_xb / (1.4 * xi_)) + 0.5);
        virtual_buffer_ = d0i_;
    } else if (type == PictureType::P) {
        T = std::floor(R / (np_ + nb_ * static_cast<double>(xb_) / (1.4 * xp_)) + 0.5);
        virtual_buffer_ = d0p_;
    } else {
        T = std::floor(R / (nb_ + 1.4 * np_ * static_cast<double>(xp_) / xb_) + 0.5);
        virtual_buffer_ = d0b_;
    }
    // No target falls below an eighth of one picture period's bits, which is 30000 at 6 Mbit/s and
    // 25/s.
    const double minimum = std::floor(config_.bit_rate / (8.0 * config_.frame_rate) + 0.5);
    target_bits_ = std::max(T, minimum);
    picture_start_bits_ = static_cast<double>(bit_count);
    quantiser_sum_ = 0.0;
    mb_count_ = g.mb_count();
    // With null luma, the activities already in mbinfo are used.
    if (luma) {
        for (int row = 0; row < g.mb_height; ++row) set_row_activities(luma, g, mbinfo, row);
    }
    // mquant sums the activities over the macroblocks, and update_picture turns the sum into the
    // next picture's average.
    activity_sum_ = 0.0;
}

int RateControl::first_mquant(int q_scale_type) {
    if (q_scale_type) {
        // On the non-linear scale, the index is clamped to 1..112 and mapped through the two
        // tables. previous_mquant_ is left unchanged here.
        int m = static_cast<int>(std::floor(62.0 * virtual_buffer_ / r_ + 0.5));
        m = std::clamp(m, 1, 112);
        return non_linear_mquant_table[map_non_linear_mquant[static_cast<size_t>(m)]];
    }
    int m = 2 * static_cast<int>(std::floor(31.0 * virtual_buffer_ / r_ + 0.5));
    m = std::clamp(m, 2, 62);
    previous_mquant_ = m;
    return m;
}

int RateControl::mquant(int k, int q_scale_type, const MacroblockInfo* mbinfo, uint64_t bit_count) {
    // This is the fullness as macroblock k is coded: the starting fullness plus the bits spent so
    // far in the picture, minus the share of the target due for k macroblocks.
    const double dj = virtual_buffer_ + (static_cast<double>(bit_count) - picture_start_bits_) -
                      k * (target_bits_ / mb_count_);
    const double qj = dj * 31.0 / r_;
    const double act = mbinfo[k].act;
    activity_sum_ += act;
    // The normalised activity runs from 0.5 for act 0, through 1 at the average, toward 2 for busy
    // macroblocks, and scales the quantiser by that factor.
    const double n_act = (2.0 * act + average_activity_) / (act + 2.0 * average_activity_);
    int m;
    if (q_scale_type) {
        m = static_cast<int>(std::floor(2.0 * qj * n_act + 0.5));
        m = std::clamp(m, 1, 112);
        m = non_linear_mquant_table[map_non_linear_mquant[static_cast<size_t>(m)]];
    } else {
        m = 2 * static_cast<int>(std::floor(qj * n_act + 0.5));
        if (m < 2) {
            m = 2;
        } else {
            if (m > 62) m = 62;
            // Small changes of the quantiser are not worth the bits of sending them.
            if (m >= 8 && m - previous_mquant_ >= -4 && m - previous_mquant_ <= 4)
                m = previous_mquant_;
        }
        previous_mquant_ = m;
    }
    quantiser_sum_ += m;
    return m;
}

void RateControl::update_picture(PictureType type, uint64_t bit_count) {
    const double S = static_cast<double>(bit_count) - picture_start_bits_;
    picture_start_bits_ = S;
    gop_bits_left_ -= S;
    // The new complexity is the picture's bits times half its average mquant.
    const int X = static_cast<int>(std::floor(0.5 * quantiser_sum_ / mb_count_ * S + 0.5));
    // Bits over or under the target carry into the next picture of this type; a negative fullness
    // is clipped to 0.
    double d = virtual_buffer_ + S - target_bits_;
    if (d < 0.0) d = 0.0;
    virtual_buffer_ = d;
    average_activity_ = activity_sum_ / mb_count_;
    if (type == PictureType::I) {
        xi_ = X;
        d0i_ = static_cast<int>(d);
    } else if (type == PictureType::P) {
        xp_ = X;
        d0p_ = static_cast<int>(d);
        // Counts down the P pictures still to come in the group, which the next targets divide by.
        --np_;
    } else {
        xb_ = X;
        d0b_ = static_cast<int>(d);
        --nb_;
    }
}

double RateControl::next_decoding_time(PictureType type) const {
    double delay = type == PictureType::B ? 90000.0 / config_.frame_rate : next_ip_delay_;
    if (decoding_time_ == 0.0) {
        // Seven eighths of the buffer arrive before the first picture is decoded.
        const int32_t seven_eighths =
            static_cast<int32_t>(static_cast<uint32_t>(config_.vbv_buffer_size) * 16384u * 7u / 8u);
        delay = seven_eighths * 90000.0 / config_.bit_rate;
    }
    return decoding_time_ + delay;
}

uint16_t RateControl::compute_vbv_delay(PictureType type, uint64_t bit_count) {
    // With no positive bit rate, 0xFFFF is returned and the timing is left untouched.
    if (config_.bit_rate <= 0.0) return 0xFFFF;
    decoding_time_ = next_decoding_time(type);
    if (type != PictureType::B) next_ip_delay_ = 90000.0 / config_.frame_rate;
    // The delay is the decoding time minus the tick by which bit_count bits have arrived,
    // truncated and held within 16 bits.
    const double v =
        std::trunc(decoding_time_ - static_cast<double>(bit_count) * 90000.0 / config_.bit_rate);
    return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
}

void RateControl::vbv_end_of_picture(uint64_t bit_count) {
    // Rounds up to whole bytes, so 1001 bits count as 1008.
    end_of_picture_bits_ = 8.0 * std::floor((static_cast<double>(bit_count) + 7.0) / 8.0);
}

void RateControl::measure_second_window(uint64_t bit_count) {
    ++window_count_;
    // Every window_length_ pictures, the bits since the last window start are measured and the
    // largest such count is kept.
    if (window_count_ >= window_length_) {
        const uint64_t bits = bit_count - window_start_bits_;
        window_start_bits_ = bit_count;
        max_window_bits_ = std::max<uint32_t>(max_window_bits_, static_cast<uint32_t>(bits));
        window_count_ = 0;
    }
}

}  // namespace zentrova
