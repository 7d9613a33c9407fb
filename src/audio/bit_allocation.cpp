#include "audio/bit_allocation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/audio_tables.h"

namespace zentrova::audio {

namespace {

int class_of_levels(int levels) {
    for (int c = 0; c < static_cast<int>(kQuantClasses.size()); ++c)
        if (kQuantClasses[static_cast<std::size_t>(c)].levels == levels) return c;
    return 0;
}

template <std::size_t N>
void fill_table(AllocationTable& t, const std::array<AllocationRow, N>& rows) {
    t.sblimit = static_cast<int32_t>(N);
    for (std::size_t sb = 0; sb < N; ++sb) {
        const AllocationRow& row = rows[sb];
        t.nbal[sb] = row.nbal;
        t.entry[sb][0] = {0, row.nbal, 0, 0};
        for (int ba = 1; ba < (1 << row.nbal); ++ba) {
            const int levels = row.levels[static_cast<std::size_t>(ba)];
            const int c = class_of_levels(levels);
            const QuantClass& q = kQuantClasses[static_cast<std::size_t>(c)];
            t.entry[sb][static_cast<std::size_t>(ba)] = {levels, q.bits, q.grouped ? 1 : 3, c};
        }
        for (std::size_t ba = 0; ba < 16; ++ba) {
            const AllocationEntry& e = t.entry[sb][ba];
            t.code_bits[sb][ba] = ba == 0 ? 0 : 12 * e.group * e.bits;
            t.snr[sb][ba] =
                ba == 0 ? kSnrByClass[0] : kSnrByClass[static_cast<std::size_t>(e.quant + 1)];
        }
    }
}

const AllocationEntry& entry_of(const AudioFrameParams& p, int sb, int ba) {
    return p.table.entry[static_cast<std::size_t>(sb)][static_cast<std::size_t>(ba)];
}

int sample_bits(const AllocationEntry& e) {
    return 12 * e.group * e.bits;
}

int scale_bits(int scfsi) {
    return 6 * kScaleFactorsSent[static_cast<std::size_t>(scfsi)];
}

// The SNR the no-noise search compares with: index 0 for no allocation.
double search_snr(const AudioFrameParams& p, int sb, int ba) {
    return kSnrByClass[static_cast<std::size_t>(entry_of(p, sb, ba).quant + (ba > 0 ? 1 : 0))];
}

// Header and allocation fields.
int fixed_bits(const AudioFrameParams& p) {
    int bits = 32 + (p.header.error_protection ? 16 : 0);
    for (int sb = 0; sb < p.sblimit; ++sb)
        bits += (sb < p.jsbound ? p.stereo : 1) * p.table.nbal[static_cast<std::size_t>(sb)];
    return bits;
}

}  // namespace

int choose_allocation_table(int bit_rate_kbps, int stereo, double sampling_hz) {
    const int per_channel = bit_rate_kbps / (stereo > 0 ? stereo : 1);
    const int fs = static_cast<int>(sampling_hz / 1000.0);
    if (fs == 48) {
        if (per_channel >= 56) return 0;
        if (per_channel > 48) return -1;
        return 2;
    }
    if (per_channel >= 56 && per_channel <= 80) return 0;
    if (per_channel >= 96) return 1;
    if (fs == 32 || per_channel > 48) return -1;
    return 2;
}

AllocationTable build_allocation_table(int number) {
    AllocationTable t;
    t.number = number;
    switch (number) {
        case 0:
            fill_table(t, kAllocationB2a);
            break;
        case 1:
            fill_table(t, kAllocationB2b);
            break;
        default:
            fill_table(t, kAllocationB2c);
            break;
    }
    return t;
}

int bits_for_nonoise(const AudioFrameParams& p, const SmrRows& smr, const ScfsiRows& scfsi) {
    int needed = fixed_bits(p);
    for (int sb = 0; sb < p.sblimit; ++sb) {
        const auto usb = static_cast<std::size_t>(sb);
        const int channels = sb < p.jsbound ? p.stereo : 1;
        const int max_alloc = (1 << p.table.nbal[usb]) - 1;
        for (int ch = 0; ch < channels; ++ch) {
            const auto uch = static_cast<std::size_t>(ch);
            int ba = 0;
            for (; ba < max_alloc - 1; ++ba)
                if (search_snr(p, sb, ba) - smr[uch][usb] >= 0) break;
            const bool joint = p.stereo == 2 && sb >= p.jsbound;
            if (joint) {
                for (; ba < max_alloc - 1; ++ba)
                    if (search_snr(p, sb, ba) - smr[1 - uch][usb] >= 0) break;
            }
            if (ba > 0) {
                needed += sample_bits(entry_of(p, sb, ba)) + 2 + scale_bits(scfsi[uch][usb]);
                if (joint) needed += 2 + scale_bits(scfsi[1 - uch][usb]);
            }
        }
    }
    return needed;
}

void choose_joint_stereo_bound(AudioFrameParams& p, const SmrRows& smr, const ScfsiRows& scfsi,
                               int adb) {
    if (p.actual_mode != kModeJointStereo) return;
    p.header.mode = kModeStereo;
    p.header.mode_extension = 0;
    p.jsbound = p.sblimit;
    if (bits_for_nonoise(p, smr, scfsi) <= adb) return;
    p.header.mode = kModeJointStereo;
    for (int ext = 3; ext >= 0; --ext) {
        p.header.mode_extension = ext;
        p.jsbound = kJointStereoBound[static_cast<std::size_t>(ext)];
        if (ext == 0 || bits_for_nonoise(p, smr, scfsi) <= adb) break;
    }
}

namespace {

// The slots still to be served, by mask-to-noise ratio. While every step fits, the
// smallest ratio only grows (a served slot's ratio rises with its SNR), so the slots sit in
// buckets one dB wide, and the search for the smallest starts at the bucket of the last one
// and never goes back. Within a bucket the smallest ratio wins, the lowest slot among equal
// ones: the order of the scan the allocation is defined by. Ratios from 999999 up are never
// picked.
class SlotQueue {
  public:
    static constexpr double kNone = std::numeric_limits<double>::infinity();

    // Ratios for slots 0..count-1.
    SlotQueue(const double* mnr, int count) {
        head_.fill(-1);
        double lowest = kNone;
        for (int i = 0; i < count; ++i) lowest = std::min(lowest, eligible(mnr[i]));
        base_ = lowest == kNone ? 0.0 : std::floor(lowest);
        for (int i = 0; i < 64; ++i) {
            key_[static_cast<std::size_t>(i)] = kNone;
            if (i < count) set(i, mnr[i]);
        }
    }
    static double eligible(double mnr) { return mnr < 999999.0 ? mnr : kNone; }

    // A slot's new ratio (kNone takes it out).
    void set(int slot, double mnr) {
        const auto s = static_cast<std::size_t>(slot);
        if (key_[s] != kNone) unlink(slot);
        key_[s] = eligible(mnr);
        if (key_[s] == kNone) return;
        const int b = bucket_of(key_[s]);
        const auto ub = static_cast<std::size_t>(b);
        bucket_[s] = b;
        prev_[s] = -1;
        next_[s] = head_[ub];
        if (head_[ub] >= 0) prev_[static_cast<std::size_t>(head_[ub])] = slot;
        head_[ub] = slot;
        if (b < first_) first_ = b;  // cannot happen while ratios only grow; kept exact anyway
    }
    // The slot to serve next, or -1 when none is left.
    int smallest() {
        while (first_ <= kBuckets && head_[static_cast<std::size_t>(first_)] < 0) ++first_;
        if (first_ > kBuckets) return -1;
        int best = head_[static_cast<std::size_t>(first_)];
        for (int i = next_[static_cast<std::size_t>(best)]; i >= 0;
             i = next_[static_cast<std::size_t>(i)]) {
            const double k = key_[static_cast<std::size_t>(i)];
            const double kb = key_[static_cast<std::size_t>(best)];
            if (k < kb || (k == kb && i < best)) best = i;
        }
        return best;
    }
    // A slot's ratio; kNone when it cannot be picked.
    double key(int slot) const { return key_[static_cast<std::size_t>(slot)]; }

  private:
    static constexpr int kBuckets = 256;  // one dB each; bucket kBuckets holds the rest

    int bucket_of(double key) const {
        const double d = key - base_;
        if (!(d > 0.0)) return 0;
        return d < kBuckets ? static_cast<int>(d) : kBuckets;
    }
    void unlink(int slot) {
        const auto s = static_cast<std::size_t>(slot);
        if (prev_[s] >= 0)
            next_[static_cast<std::size_t>(prev_[s])] = next_[s];
        else
            head_[static_cast<std::size_t>(bucket_[s])] = next_[s];
        if (next_[s] >= 0) prev_[static_cast<std::size_t>(next_[s])] = prev_[s];
    }

    double base_ = 0.0;  // the lowest ratio, rounded down: bucket 0 starts there
    int first_ = 0;      // no bucket below holds a slot
    std::array<int, kBuckets + 1> head_{};
    std::array<double, 64> key_{};
    std::array<int, 64> bucket_{};
    std::array<int, 64> next_{};
    std::array<int, 64> prev_{};
};

// The greedy allocation of one frame: slots (sb * channels + ch) take steps in order of the
// smallest mask-to-noise ratio while the bits last. Subbands from jsbound up are coded
// jointly, so both channels' slots move together there.
class BitAllocator {
  public:
    BitAllocator(const AudioFrameParams& p, const SmrRows& smr, const ScfsiRows& scfsi,
                 AllocationRows& allocation)
        : p_(p),
          smr_(smr),
          scfsi_(scfsi),
          allocation_(allocation),
          channels_(p.stereo),
          shift_(p.stereo - 1),
          slots_(p.sblimit * p.stereo) {}

    // Returns the bits of `available` left over.
    int allocate(int available) {
        for (auto& row : allocation_) row.fill(0);
        double initial[64];
        for (int sb = 0; sb < p_.sblimit; ++sb)
            for (int ch = 0; ch < channels_; ++ch)
                initial[sb * channels_ + ch] =
                    kSnrByClass[0] -
                    smr_[static_cast<std::size_t>(ch)][static_cast<std::size_t>(sb)];
        SlotQueue candidates(initial, slots_);
        if (take_steps_while_they_fit(candidates, available))
            fill_with_steps_that_still_fit(candidates, available - used_);
        for (int sb = p_.sblimit; sb < 32; ++sb)
            for (auto& row : allocation_) row[static_cast<std::size_t>(sb)] = 0;
        return available - used_;
    }

  private:
    enum State { kEmpty, kOpen, kClosed };

    int subband_of(int slot) const { return slot >> shift_; }
    int channel_of(int slot) const { return slot & shift_; }
    bool joint(int sb) const { return channels_ == 2 && sb >= p_.jsbound; }
    State state(int sb, int ch) const {
        return state_[static_cast<std::size_t>(ch)][static_cast<std::size_t>(sb)];
    }

    // The bits the next step of a slot costs: the codes' growth, and on its first step the
    // scfsi and scale factors (of both channels for a jointly coded subband).
    int step_cost(int sb, int ch) const {
        const auto usb = static_cast<std::size_t>(sb);
        const auto uch = static_cast<std::size_t>(ch);
        const auto ba = static_cast<std::size_t>(allocation_[uch][usb]);
        const int growth = p_.table.code_bits[usb][ba + 1] - p_.table.code_bits[usb][ba];
        if (state_[uch][usb] == kOpen) return growth;
        int side = 2 + scale_bits(scfsi_[uch][usb]);
        if (joint(sb)) side += 2 + scale_bits(scfsi_[1 - uch][usb]);
        return growth + side;
    }

    // Takes the step or closes the slot (both channels from jsbound up).
    void advance(int sb, int ch, bool fits) {
        const auto usb = static_cast<std::size_t>(sb);
        const auto uch = static_cast<std::size_t>(ch);
        if (fits) {
            const int next = ++allocation_[uch][usb];
            state_[uch][usb] = next >= (1 << p_.table.nbal[usb]) - 1 ? kClosed : kOpen;
        } else {
            state_[uch][usb] = kClosed;
        }
        if (joint(sb)) {
            allocation_[1 - uch][usb] = allocation_[uch][usb];
            state_[1 - uch][usb] = state_[uch][usb];
        }
    }

    // The mask-to-noise ratio a slot is ranked by: after its allocation's SNR (none yet: 0 dB).
    double key_of(int sb, int ch) const {
        const auto usb = static_cast<std::size_t>(sb);
        const auto uch = static_cast<std::size_t>(ch);
        if (state_[uch][usb] == kClosed) return SlotQueue::kNone;
        return p_.table.snr[usb][static_cast<std::size_t>(allocation_[uch][usb])] - smr_[uch][usb];
    }

    // Steps in order of the smallest mask-to-noise ratio, while every step fits. Returns
    // true when it stopped at a step that does not fit (rather than with every slot closed).
    bool take_steps_while_they_fit(SlotQueue& candidates, int available) {
        for (int slot = candidates.smallest(); slot >= 0; slot = candidates.smallest()) {
            const int sb = subband_of(slot);
            const int ch = channel_of(slot);
            const int cost = step_cost(sb, ch);
            if (used_ + cost > available) return true;
            used_ += cost;
            advance(sb, ch, true);
            candidates.set(slot, key_of(sb, ch));
            if (joint(sb)) candidates.set(sb * 2 + (1 - ch), key_of(sb, 1 - ch));
        }
        return false;
    }

    // From the first step that does not fit on, the bits left only shrink: a slot whose
    // next step does not fit now never will, and closing it changes nothing else. Only the
    // few slots whose next step still fits need the ordered search, which a plain scan over
    // them does.
    void fill_with_steps_that_still_fit(const SlotQueue& candidates, int left) {
        int open[64];
        double key[64];
        int count = 0;
        for (int i = 0; i < slots_; ++i) {
            if (candidates.key(i) == SlotQueue::kNone) continue;
            const int sb = subband_of(i);
            const int ch = channel_of(i);
            if (state(sb, ch) == kClosed)
                continue;  // the joint partner of a slot closed just before
            if (step_cost(sb, ch) > left) {
                advance(sb, ch, false);
                continue;
            }
            open[count] = i;
            key[count++] = candidates.key(i);
        }
        while (count > 0) {
            int best = 0;
            for (int j = 1; j < count; ++j)
                if (key[j] < key[best]) best = j;
            const int sb = subband_of(open[best]);
            const int ch = channel_of(open[best]);
            const int cost = step_cost(sb, ch);
            const bool fits = cost <= left;
            if (fits) {
                used_ += cost;
                left -= cost;
            }
            advance(sb, ch, fits);
            // New keys for the slot (and its joint partner); drop whatever is closed now or
            // no longer fits.
            int kept = 0;
            for (int j = 0; j < count; ++j) {
                const int jsb = subband_of(open[j]);
                const int jch = channel_of(open[j]);
                if (state(jsb, jch) == kClosed) continue;
                if (step_cost(jsb, jch) > left) {
                    advance(jsb, jch, false);
                    continue;
                }
                const double k = jsb == sb ? SlotQueue::eligible(key_of(jsb, jch)) : key[j];
                if (k == SlotQueue::kNone) continue;
                open[kept] = open[j];
                key[kept++] = k;
            }
            count = kept;
        }
    }

    const AudioFrameParams& p_;
    const SmrRows& smr_;
    const ScfsiRows& scfsi_;
    AllocationRows& allocation_;
    PerChannelSubband<State> state_{};
    const int channels_;
    // Slots are numbered sb * channels + ch with one or two channels: a shift and a mask
    // split them without a division.
    const int shift_;
    const int slots_;
    // bspl + bscf + bsel: the bits of sample codes, scale factors and scfsi given out so far.
    int used_ = 0;
};

}  // namespace

void allocate_bits(const AudioFrameParams& p, const SmrRows& smr, const ScfsiRows& scfsi,
                   AllocationRows& allocation, int& adb) {
    adb = BitAllocator(p, smr, scfsi, allocation).allocate(adb - fixed_bits(p));
}

}  // namespace zentrova::audio
