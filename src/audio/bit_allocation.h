#pragma once

#include "audio/layer2_types.h"

namespace zentrova::audio {

// Allocation table number for a bit rate: 0 (B.2a), 1 (B.2b), 2 (B.2c), or -1 when no
// table fits ("Invalid bit rate!").
int choose_allocation_table(int bit_rate_kbps, int stereo, double sampling_hz);
AllocationTable build_allocation_table(int number);

// Bits a frame needs so that every subband's quantisation noise stays below its mask.
int bits_for_nonoise(const AudioFrameParams& params, const SmrRows& smr, const ScfsiRows& scfsi);

// Joint stereo only: codes the frame as plain stereo when that fits into adb bits, else
// picks the widest joint-stereo bound (mode_extension 3 down to 0) that fits.
void choose_joint_stereo_bound(AudioFrameParams& params, const SmrRows& smr, const ScfsiRows& scfsi,
                               int adb);

// Greedy allocation by lowest mask-to-noise ratio. adb: available bits on entry, bits left
// for stuffing on return.
void allocate_bits(const AudioFrameParams& params, const SmrRows& smr, const ScfsiRows& scfsi,
                   AllocationRows& allocation, int& adb);

}  // namespace zentrova::audio
