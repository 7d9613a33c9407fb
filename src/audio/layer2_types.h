#pragma once

#include <array>
#include <cstdint>

namespace zentrova::audio {

// Header mode values.
enum AudioMode : int32_t {
    kModeStereo = 0,
    kModeJointStereo = 1,
    kModeDualChannel = 2,
    kModeSingleChannel = 3
};

// The MPEG-1 audio frame header, one field per element of the standard.
struct AudioFrameHeader {
    int32_t id = 1;
    int32_t layer = 2;
    int32_t error_protection = 0;
    int32_t bitrate_index = 0;
    int32_t sampling_frequency = 0;
    int32_t padding_bit = 0;
    int32_t private_bit = 0;
    int32_t mode = kModeStereo;
    int32_t mode_extension = 0;
    int32_t copyright = 0;
    int32_t original = 0;
    int32_t emphasis = 0;
};

// One allocation index of a subband: quantisation levels (0 = none), bits per code (for
// index 0 the allocation field width), 1 when three samples share a code else 3, and the
// quantisation class.
struct AllocationEntry {
    int32_t steps = 0;
    int32_t bits = 0;
    int32_t group = 0;
    int32_t quant = 0;
};

struct AllocationTable {
    int32_t number = -1;  // 0 = B.2a, 1 = B.2b, 2 = B.2c
    int32_t sblimit = 0;
    std::array<int32_t, 32> nbal{};
    std::array<std::array<AllocationEntry, 16>, 32> entry{};
    // Derived from entry, for the allocation loop: the bits of a subband's twelve codes per
    // part (12 * group * bits, 0 for index 0) and the SNR the index gives (0 dB for index 0).
    std::array<std::array<int32_t, 16>, 32> code_bits{};
    std::array<std::array<double, 16>, 32> snr{};
};

// The coding parameters of a job.
struct AudioFrameParams {
    AudioFrameHeader header;
    int32_t actual_mode = kModeStereo;
    int32_t stereo = 2;    // coded channels
    int32_t sblimit = 32;  // coded subbands
    int32_t jsbound = 32;  // first jointly coded subband
    AllocationTable table;
};

template <typename T>
using PerChannelSubband = std::array<std::array<T, 32>, 2>;
using SmrRows = PerChannelSubband<double>;
using ScfsiRows = PerChannelSubband<int32_t>;
using AllocationRows = PerChannelSubband<int32_t>;
// Scale factor indices [channel][part][subband].
using ScaleFactorIndices = std::array<std::array<std::array<int32_t, 32>, 3>, 2>;
// Subband samples [channel][part][sample][subband].
using SubbandSamples = std::array<std::array<std::array<std::array<double, 32>, 12>, 3>, 2>;
using JointSamples = std::array<std::array<std::array<double, 32>, 12>, 3>;
using JointScaleFactors = std::array<std::array<int32_t, 32>, 3>;
using SampleCodes = std::array<std::array<std::array<std::array<uint32_t, 32>, 12>, 3>, 2>;

}  // namespace zentrova::audio
