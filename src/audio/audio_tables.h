#pragma once

#include <array>
#include <cstdint>

namespace zentrova::audio {

// One quantisation class of Layer II (3, 5, 7, 9, 15, 31, ... 65535 levels).
struct QuantClass {
    int32_t levels;
    bool grouped;  // three samples share one code (3, 5 and 9 levels)
    int32_t bits;  // bits per code
    double a;      // quantiser gain A
    double b;      // quantiser offset B
};

// One subband row of an allocation table: the allocation field width and the number of
// levels each allocation index selects (0 = subband not transmitted; unused tail is 0).
struct AllocationRow {
    int32_t nbal;
    std::array<int32_t, 16> levels;
};

extern const std::array<double, 512> kAnalysisWindow;
extern const std::array<double, 63> kScaleFactorValues;
extern const std::array<QuantClass, 17> kQuantClasses;
extern const std::array<AllocationRow, 27> kAllocationB2a;
extern const std::array<AllocationRow, 30> kAllocationB2b;
extern const std::array<AllocationRow, 8> kAllocationB2c;

// Signal-to-noise ratio in dB per quantisation class; index 0 means no allocation,
// class c is at index c + 1.
inline constexpr std::array<double, 18> kSnrByClass = {0.00,  7.00,  11.00, 16.00, 20.84, 25.28,
                                                       31.59, 37.75, 43.84, 49.89, 55.93, 61.96,
                                                       67.98, 74.01, 80.03, 86.05, 92.01, 98.01};

// Layer II bit rates (kbit/s) by bitrate_index; index 0 is free format.
inline constexpr std::array<int32_t, 15> kLayer2BitRates = {0,   32,  48,  56,  64,  80,  96, 112,
                                                            128, 160, 192, 224, 256, 320, 384};
// Layer I bit rates (kbit/s) by bitrate_index.
inline constexpr std::array<int32_t, 15> kLayer1BitRates = {0,   32,  64,  96,  128, 160, 192, 224,
                                                            256, 288, 320, 352, 384, 416, 448};

// Sampling frequencies (Hz) by the header's sampling_frequency code.
inline constexpr std::array<double, 3> kSamplingFrequencies = {44100.0, 48000.0, 32000.0};

// Number of scale factors sent for scfsi 0, 1, 2, 3.
inline constexpr std::array<int32_t, 4> kScaleFactorsSent = {3, 2, 1, 2};

// First jointly coded subband for mode_extension 0..3.
inline constexpr std::array<int32_t, 4> kJointStereoBound = {4, 8, 12, 16};

// Sign-bit weight 2^n per class: the largest power of two below its number of levels.
inline constexpr std::array<int32_t, 17> kSignWeights = {
    2, 4, 4, 8, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

}  // namespace zentrova::audio
