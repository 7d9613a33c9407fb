#pragma once

#include "audio/audio_bit_writer.h"
#include "audio/audio_kernels.h"
#include "audio/audio_tables.h"
#include "audio/layer2_types.h"

namespace zentrova::audio {

// Quantises the subband samples of every allocated subband into sample codes. Subbands at
// and above jsbound of a two-channel frame are coded once (in channel 0) from the joint
// samples and joint scale factors.
void quantise_frame(const AudioFrameParams& params, const AllocationRows& allocation,
                    const SubbandSamples& samples, const JointSamples& joint_samples,
                    const ScaleFactorIndices& scale_index, const JointScaleFactors& joint_scale,
                    SampleCodes& codes, const AudioKernels& kernels = selected_audio_kernels());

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

void write_frame_header(AudioBitWriter& out, const AudioFrameHeader& header);

// Header, allocation fields, scfsi, scale factors, sample codes and stuffing_bits zero bits.
void write_frame(AudioBitWriter& out, const AudioFrameParams& params,
                 const AllocationRows& allocation, const ScfsiRows& scfsi,
                 const ScaleFactorIndices& scale_index, const SampleCodes& codes,
                 int stuffing_bits);

}  // namespace zentrova::audio
