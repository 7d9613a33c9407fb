#include "audio/bit_allocation.h"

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

double snr_of(const AudioFrameParams& p, int sb, int ba) {
    return kSnrByClass[static_cast<std::size_t>(entry_of(p, sb, ba).quant + 1)];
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

// Picks the slot with the smallest key, the lowest slot among equal keys, in log time: a
// tournament over 64 slots whose nodes hold the winning key and slot. Slots are numbered
// sb * channels + ch, the order of the scan the allocation is defined by.
class SmallestMnr {
  public:
    static constexpr double kNone = std::numeric_limits<double>::infinity();

    // Keys for slots 0..count-1 (the rest cannot be picked); the tree is built once.
    SmallestMnr(const double* mnr, int count) {
        for (int i = 0; i < 64; ++i) {
            key_[static_cast<std::size_t>(64 + i)] = i < count ? eligible(mnr[i]) : kNone;
            slot_[static_cast<std::size_t>(64 + i)] = i;
        }
        for (int n = 63; n >= 1; --n) refresh(n);
    }
    // Only values below 999999 can be picked.
    void set(int slot, double mnr) {
        key_[static_cast<std::size_t>(64 + slot)] = eligible(mnr);
        for (int n = (64 + slot) / 2; n >= 1; n /= 2) refresh(n);
    }
    void close(int slot) { set(slot, kNone); }
    // The winning slot, or -1 when no slot can be picked.
    int best() const { return key_[1] == kNone ? -1 : slot_[1]; }

  private:
    static double eligible(double mnr) { return mnr < 999999.0 ? mnr : kNone; }

    // Every slot under the left child is lower than every slot under the right one, so the
    // right winner takes over only with a strictly smaller key.
    void refresh(int n) {
        const auto left = static_cast<std::size_t>(2 * n);
        const auto right = left + 1;
        const bool take_right = key_[right] < key_[left];
        key_[static_cast<std::size_t>(n)] = take_right ? key_[right] : key_[left];
        slot_[static_cast<std::size_t>(n)] = take_right ? slot_[right] : slot_[left];
    }

    std::array<double, 128> key_{};
    std::array<int, 128> slot_{};
};

}  // namespace

void allocate_bits(const AudioFrameParams& p, const SmrRows& smr, const ScfsiRows& scfsi,
                   AllocationRows& allocation, int& adb) {
    enum State { kEmpty, kOpen, kClosed };
    PerChannelSubband<int> state{};
    const int channels = p.stereo;
    for (auto& row : allocation) row.fill(0);
    const int ad = adb - fixed_bits(p);
    double initial[64];
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            initial[sb * channels + ch] =
                kSnrByClass[0] - smr[static_cast<std::size_t>(ch)][static_cast<std::size_t>(sb)];
    SmallestMnr candidates(initial, p.sblimit * channels);
    int bspl = 0;
    int bscf = 0;
    int bsel = 0;
    for (int slot = candidates.best(); slot >= 0; slot = candidates.best()) {
        const int min_sb = slot / channels;
        const int min_ch = slot % channels;
        const auto usb = static_cast<std::size_t>(min_sb);
        const auto uch = static_cast<std::size_t>(min_ch);
        const auto uoth = static_cast<std::size_t>(1 - min_ch);
        const bool joint = channels == 2 && min_sb >= p.jsbound;
        const int ba = allocation[uch][usb];
        int increment = sample_bits(entry_of(p, min_sb, ba + 1));
        int seli = 0;
        int scale = 0;
        if (state[uch][usb] == kOpen) {
            increment -= sample_bits(entry_of(p, min_sb, ba));
        } else {
            seli = 2;
            scale = scale_bits(scfsi[uch][usb]);
            if (joint) {
                seli += 2;
                scale += scale_bits(scfsi[uoth][usb]);
            }
        }
        if (ad >= bspl + bscf + bsel + seli + scale + increment) {
            const int next = ba + 1;
            allocation[uch][usb] = next;
            bspl += increment;
            bscf += scale;
            bsel += seli;
            state[uch][usb] = kOpen;
            if (next >= (1 << p.table.nbal[usb]) - 1) state[uch][usb] = kClosed;
        } else {
            state[uch][usb] = kClosed;
        }
        if (state[uch][usb] == kClosed)
            candidates.close(slot);
        else
            candidates.set(slot, snr_of(p, min_sb, allocation[uch][usb]) - smr[uch][usb]);
        if (joint) {
            const int other = min_sb * channels + (1 - min_ch);
            allocation[uoth][usb] = allocation[uch][usb];
            state[uoth][usb] = state[uch][usb];
            if (state[uoth][usb] == kClosed)
                candidates.close(other);
            else
                candidates.set(other, snr_of(p, min_sb, allocation[uoth][usb]) - smr[uoth][usb]);
        }
    }
    adb = ad - bspl - bscf - bsel;
    for (int sb = p.sblimit; sb < 32; ++sb)
        for (auto& row : allocation) row[static_cast<std::size_t>(sb)] = 0;
}

}  // namespace zentrova::audio
