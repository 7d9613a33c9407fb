#include "audio/layer2_frame.h"

#include "audio/audio_tables.h"

namespace zentrova::audio {

namespace {

std::size_t u(int v) {
    return static_cast<std::size_t>(v);
}

int channels_at(const AudioFrameParams& p, int sb) {
    return sb < p.jsbound ? p.stereo : 1;
}

}  // namespace

void quantise_frame(const AudioFrameParams& p, const AllocationRows& allocation,
                    const SubbandSamples& samples, const JointSamples& joint_samples,
                    const ScaleFactorIndices& scale_index, const JointScaleFactors& joint_scale,
                    SampleCodes& codes) {
    for (auto& channel : codes)
        for (auto& part : channel)
            for (auto& s : part) s.fill(0);
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < channels_at(p, sb); ++ch) {
            const int ba = allocation[u(ch)][u(sb)];
            if (ba == 0) continue;
            const int quant = p.table.entry[u(sb)][u(ba)].quant;
            const bool joint = p.stereo == 2 && sb >= p.jsbound;
            for (int part = 0; part < 3; ++part) {
                const int sf =
                    joint ? joint_scale[u(part)][u(sb)] : scale_index[u(ch)][u(part)][u(sb)];
                double x[12];
                for (int s = 0; s < 12; ++s)
                    x[s] = joint ? joint_samples[u(part)][u(s)][u(sb)]
                                 : samples[u(ch)][u(part)][u(s)][u(sb)];
                uint32_t out[12];
                quantise_block(x, kScaleFactorValues[u(sf)], quant, out);
                for (int s = 0; s < 12; ++s) codes[u(ch)][u(part)][u(s)][u(sb)] = out[s];
            }
        }
}

void write_frame_header(AudioBitWriter& out, const AudioFrameHeader& h) {
    out.put(0xFFF, 12);
    out.put(static_cast<uint32_t>(h.id), 1);
    out.put(static_cast<uint32_t>(4 - h.layer), 2);
    out.put(static_cast<uint32_t>(1 - h.error_protection), 1);
    out.put(static_cast<uint32_t>(h.bitrate_index), 4);
    out.put(static_cast<uint32_t>(h.sampling_frequency), 2);
    out.put(static_cast<uint32_t>(h.padding_bit), 1);
    out.put(static_cast<uint32_t>(h.private_bit), 1);
    out.put(static_cast<uint32_t>(h.mode), 2);
    out.put(static_cast<uint32_t>(h.mode_extension), 2);
    out.put(static_cast<uint32_t>(h.copyright), 1);
    out.put(static_cast<uint32_t>(h.original), 1);
    out.put(static_cast<uint32_t>(h.emphasis), 2);
}

void write_frame(AudioBitWriter& out, const AudioFrameParams& p, const AllocationRows& allocation,
                 const ScfsiRows& scfsi, const ScaleFactorIndices& scale_index,
                 const SampleCodes& codes, int stuffing_bits) {
    write_frame_header(out, p.header);
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < channels_at(p, sb); ++ch)
            out.put(static_cast<uint32_t>(allocation[u(ch)][u(sb)]), p.table.nbal[u(sb)]);
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < p.stereo; ++ch)
            if (allocation[u(ch)][u(sb)] != 0)
                out.put(static_cast<uint32_t>(scfsi[u(ch)][u(sb)]), 2);
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < p.stereo; ++ch) {
            if (allocation[u(ch)][u(sb)] == 0) continue;
            const auto& sf = scale_index[u(ch)];
            switch (scfsi[u(ch)][u(sb)]) {
                case 0:
                    for (int part = 0; part < 3; ++part)
                        out.put(static_cast<uint32_t>(sf[u(part)][u(sb)]), 6);
                    break;
                case 1:
                case 3:
                    out.put(static_cast<uint32_t>(sf[0][u(sb)]), 6);
                    out.put(static_cast<uint32_t>(sf[2][u(sb)]), 6);
                    break;
                default:
                    out.put(static_cast<uint32_t>(sf[0][u(sb)]), 6);
                    break;
            }
        }
    for (int part = 0; part < 3; ++part)
        for (int g = 0; g < 4; ++g)
            for (int sb = 0; sb < p.sblimit; ++sb)
                for (int ch = 0; ch < channels_at(p, sb); ++ch) {
                    const int ba = allocation[u(ch)][u(sb)];
                    if (ba == 0) continue;
                    const AllocationEntry& e = p.table.entry[u(sb)][u(ba)];
                    const auto& c = codes[u(ch)][u(part)];
                    const uint32_t c0 = c[u(3 * g)][u(sb)];
                    const uint32_t c1 = c[u(3 * g + 1)][u(sb)];
                    const uint32_t c2 = c[u(3 * g + 2)][u(sb)];
                    if (e.group == 3) {
                        out.put((((uint64_t{c0} << e.bits) | c1) << e.bits) | c2, 3 * e.bits);
                    } else {
                        const auto steps = static_cast<uint32_t>(e.steps);
                        out.put(c0 + steps * (c1 + steps * c2), e.bits);
                    }
                }
    for (; stuffing_bits >= 32; stuffing_bits -= 32) out.put(0, 32);
    out.put(0, stuffing_bits);
}

}  // namespace zentrova::audio
