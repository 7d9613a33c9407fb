#include "audio/layer2_frame.h"

#include <cstring>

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
                    SampleCodes& codes, const AudioKernels& kernels) {
    // Row by row over the subbands, with each subband's quantiser in arrays, so the kernel
    // runs over contiguous values. Subbands without allocation get code 0.
    for (int ch = 0; ch < p.stereo; ++ch) {
        QuantiserRow q;
        for (int sb = 0; sb < 32; ++sb) {
            const bool coded =
                sb < p.sblimit && (ch == 0 || sb < p.jsbound) && allocation[u(ch)][u(sb)] != 0;
            const int quant = coded ? p.table.entry[u(sb)][u(allocation[u(ch)][u(sb)])].quant : 0;
            q.a[sb] = kQuantClasses[u(quant)].a;
            q.b[sb] = kQuantClasses[u(quant)].b;
            q.weight[sb] = kSignWeights[u(quant)];
            q.largest[sb] = kQuantClasses[u(quant)].levels - 1;
            q.coded[sb] = coded ? 1.0 : 0.0;
        }
        const bool joint_channel = ch == 0 && p.stereo == 2 && p.jsbound < p.sblimit;
        for (int part = 0; part < 3; ++part) {
            for (int sb = 0; sb < 32; ++sb) {
                const bool joint = joint_channel && sb >= p.jsbound;
                q.scale[sb] = kScaleFactorValues[u(joint ? joint_scale[u(part)][u(sb)]
                                                         : scale_index[u(ch)][u(part)][u(sb)])];
            }
            for (int s = 0; s < 12; ++s) {
                const double* x = samples[u(ch)][u(part)][u(s)].data();
                alignas(32) double mixed[32];
                if (joint_channel) {
                    // From jsbound up channel 0 codes the joint samples.
                    const auto& shared = joint_samples[u(part)][u(s)];
                    for (int sb = 0; sb < 32; ++sb)
                        mixed[sb] = sb >= p.jsbound ? shared[u(sb)] : x[sb];
                    x = mixed;
                }
                kernels.quantise(x, q, codes[u(ch)][u(part)][u(s)].data());
            }
        }
    }
    if (p.stereo == 1)
        for (auto& part : codes[1])
            for (auto& s : part) s.fill(0);
}

namespace {

// Gathers a frame's bits in a register and a byte array of the caller, handed to the writer
// in whole bytes. Byte stores may alias any object whose address is known elsewhere, so
// neither the writer's state nor the packer's own may live next to the bytes: a packer
// whose address never escapes keeps its fields in registers.
class FramePacker {
  public:
    static constexpr std::size_t kCapacity = 2048;
    // bytes: room for kCapacity + 8 bytes.
    FramePacker(AudioBitWriter& out, uint8_t* bytes) : out_(out), bytes_(bytes) {}
    FramePacker(const FramePacker&) = delete;
    FramePacker& operator=(const FramePacker&) = delete;

    // The low `width` bits of value, width 0..56. Whole bytes leave the register only when
    // the next value would not fit any more, about once per eight bytes.
    void put(uint64_t value, int width) {
        if (count_ + width > 64) emit_whole_bytes();
        acc_ = (acc_ << width) | (value & ((uint64_t{1} << width) - 1));
        count_ += width;
    }
    // Everything to the writer, the last bits of an unfinished byte included.
    void finish() {
        if (count_ >= 8) emit_whole_bytes();
        flush();
        if (count_ > 0) out_.put(acc_ & ((uint64_t{1} << count_) - 1), count_);
        count_ = 0;
    }

  private:
    // The whole bytes of the register's count_ (8 or more) bits, with one 8-byte store.
    void emit_whole_bytes() {
        const uint64_t top = acc_ << (64 - count_);
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(top >> (56 - 8 * i));
        std::memcpy(bytes_ + used_, bytes, 8);
        used_ += static_cast<std::size_t>(count_ >> 3);
        count_ &= 7;
        if (used_ >= kCapacity) flush();
    }
    void flush() {
        out_.put_bytes(bytes_, used_);
        used_ = 0;
    }

    AudioBitWriter& out_;
    uint64_t acc_ = 0;
    int count_ = 0;  // bits in acc_ not yet in bytes_ (up to 64)
    std::size_t used_ = 0;
    uint8_t* bytes_;  // 8 bytes of room past kCapacity for the last store
};

template <typename Sink>
void put_header(Sink& out, const AudioFrameHeader& h) {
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

}  // namespace

void write_frame_header(AudioBitWriter& out, const AudioFrameHeader& h) {
    put_header(out, h);
}

void write_frame(AudioBitWriter& writer, const AudioFrameParams& p,
                 const AllocationRows& allocation, const ScfsiRows& scfsi,
                 const ScaleFactorIndices& scale_index, const SampleCodes& codes,
                 int stuffing_bits) {
    uint8_t bytes[FramePacker::kCapacity + 8];
    FramePacker out(writer, bytes);
    put_header(out, p.header);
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
    // The coded (subband, channel) pairs in stream order, worked out once for the frame.
    struct Coded {
        const uint32_t* first;  // the subband's code of part 0, sample 0
        int bits;
        int width;       // of the three samples' bits together
        uint32_t steps;  // 0 when each sample has its own code
    };
    Coded coded[64];
    int count = 0;
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < channels_at(p, sb); ++ch) {
            const int ba = allocation[u(ch)][u(sb)];
            if (ba == 0) continue;
            const AllocationEntry& e = p.table.entry[u(sb)][u(ba)];
            const bool separate = e.group == 3;
            coded[count++] = {codes[u(ch)].front().front().data() + sb, e.bits,
                              separate ? 3 * e.bits : e.bits,
                              separate ? 0u : static_cast<uint32_t>(e.steps)};
        }
    // Samples follow each other 32 codes apart, parts 12 samples apart. Both forms of a
    // granule's value are computed and one is kept, without a branch: grouped and separate
    // codes alternate from subband to subband.
    for (int granule = 0; granule < 12; ++granule)
        for (int i = 0; i < count; ++i) {
            const Coded& k = coded[i];
            const uint32_t* c = k.first + 3 * 32 * granule;
            const uint32_t c0 = c[0];
            const uint32_t c1 = c[32];
            const uint32_t c2 = c[64];
            const uint64_t separate = (((uint64_t{c0} << k.bits) | c1) << k.bits) | c2;
            const uint64_t grouped = c0 + uint64_t{k.steps} * (c1 + k.steps * c2);
            out.put(k.steps == 0 ? separate : grouped, k.width);
        }
    for (; stuffing_bits >= 32; stuffing_bits -= 32) out.put(0, 32);
    out.put(0, stuffing_bits);
    out.finish();
}

}  // namespace zentrova::audio
