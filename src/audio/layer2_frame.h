#pragma once

#include "audio/audio_bit_writer.h"
#include "audio/audio_tables.h"
#include "audio/layer2_types.h"

namespace zentrova::audio {

// Quantises the subband samples of every allocated subband into sample codes. Subbands at
// and above jsbound of a two-channel frame are coded once (in channel 0) from the joint
// samples and joint scale factors.
void quantise_frame(const AudioFrameParams& params, const AllocationRows& allocation,
                    const SubbandSamples& samples, const JointSamples& joint_samples,
                    const ScaleFactorIndices& scale_index, const JointScaleFactors& joint_scale,
                    SampleCodes& codes);

// One quantised sample: A*x + B, sign bit set for non-negative values, limited to the
// class's largest code (an input of exactly the scale factor would otherwise give an
// all-ones code, which the standard forbids).
inline uint32_t quantise_sample(double x, int quant_class) {
    const auto c = static_cast<std::size_t>(quant_class);
    const QuantClass& q = kQuantClasses[c];
    const int32_t weight = kSignWeights[c];
    double d = x * q.a + q.b;
    const bool sign = d >= 0.0;
    if (!sign) d += 1.0;
    auto code = static_cast<uint32_t>(static_cast<int64_t>(d * weight));
    if (sign) code += static_cast<uint32_t>(weight);
    const auto largest = static_cast<uint32_t>(q.levels - 1);
    return code > largest ? largest : code;
}

// Twelve samples of one part: each divided by the part's scale factor and quantised. The
// steps are split into simple loops without branches so that the compiler vectorises
// them; the results equal quantise_sample() on each sample.
inline void quantise_block(const double* samples, double scale, int quant_class, uint32_t* codes) {
    const auto c = static_cast<std::size_t>(quant_class);
    const double a = kQuantClasses[c].a;
    const double b = kQuantClasses[c].b;
    const int32_t weight = kSignWeights[c];
    const double w = weight;
    const int32_t largest = kQuantClasses[c].levels - 1;
    double d[12];
    for (int i = 0; i < 12; ++i) d[i] = samples[i] / scale * a + b;
    int32_t code[12];
    for (int i = 0; i < 12; ++i) {
        const double negative = d[i] < 0.0 ? 1.0 : 0.0;
        code[i] = static_cast<int32_t>((d[i] + negative) * w);
    }
    for (int i = 0; i < 12; ++i) {
        const int32_t v = code[i] + (d[i] >= 0.0 ? weight : 0);
        codes[i] = static_cast<uint32_t>(v > largest ? largest : v);
    }
}

void write_frame_header(AudioBitWriter& out, const AudioFrameHeader& header);

// Header, allocation fields, scfsi, scale factors, sample codes and stuffing_bits zero bits.
void write_frame(AudioBitWriter& out, const AudioFrameParams& params,
                 const AllocationRows& allocation, const ScfsiRows& scfsi,
                 const ScaleFactorIndices& scale_index, const SampleCodes& codes,
                 int stuffing_bits);

}  // namespace zentrova::audio
