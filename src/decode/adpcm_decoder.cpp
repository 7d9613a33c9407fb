/*
 * Turns WAVE Microsoft ADPCM and IMA ADPCM audio into interleaved 16-bit samples. make checks the
 * format record, works out how many samples a block holds, and for Microsoft ADPCM loads the
 * predictor pairs. decode gathers the incoming chunks into whole blocks of block_bytes_. A block
 * split across chunks waits in pending_, and finish decodes whatever part is left at the end. Each
 * block starts its own predictor state from its header, so blocks decode on their own through
 * decode_microsoft or decode_ima.
 */
#include "decode/adpcm_decoder.h"

#include <algorithm>

namespace zentrova::decode {

namespace {

// Predictor pairs used when the format record does not carry a usable set of its own; a block's
// header byte picks one pair by index.
constexpr std::array<std::array<int, 2>, 7> kStandardCoefficients = {
    {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};
// Indexed by the raw 4-bit Microsoft code; the step size is multiplied by the entry and divided by
// 256 after every sample.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};

// IMA index change for the code's low three bits; the sign bit has no effect on it.
constexpr int kImaIndexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
// Step sizes by index; the index is always clamped to 0..88 so it stays inside these 89 entries.
constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

int16_t clamp16(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Little-endian signed 16-bit read.
int16_t s16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

}  // namespace

// Null with an empty refusal means the tag is not ADPCM, so the caller can try other decoders.
// Null with a refusal means ADPCM that cannot be read.
std::unique_ptr<AdpcmDecoder> AdpcmDecoder::make(const AudioCoding& c, std::string& refusal) {
    Kind kind;
    if (c.format_tag == kWaveMsAdpcm)
        kind = Kind::microsoft;
    else if (c.format_tag == kWaveImaAdpcm)
        kind = Kind::ima;
    else
        return nullptr;
    const char* what = kind == Kind::microsoft ? "MS ADPCM" : "IMA ADPCM";
    const size_t header = kind == Kind::microsoft ? 7u : 4u;
    // The block must hold at least one data byte beyond the per-channel headers.
    if (c.channels < 1 || c.channels > 2 || c.bits_per_sample != 4 ||
        c.block_align <= header * c.channels) {
        refusal = std::string(what) + " with " + std::to_string(c.channels) + " channels, " +
                  std::to_string(c.bits_per_sample) + "-bit codes and " +
                  std::to_string(c.block_align) + "-byte blocks cannot be read";
        return nullptr;
    }
    // Samples per block follow from the block size: the header's sample(s), then two codes a
    // byte.
    const size_t data = c.block_align - header * c.channels;
    // Example: Microsoft stereo with 1024-byte blocks gives 1024-14=1010 data bytes, so 1010*2/2+2
    // = 1012 samples per channel. IMA mono with 512-byte blocks gives 508*2+1 = 1017.
    const uint32_t per_block = kind == Kind::microsoft
                                   ? static_cast<uint32_t>(data * 2 / c.channels + 2)
                                   : static_cast<uint32_t>(data * 2 / c.channels + 1);
    std::unique_ptr<AdpcmDecoder> d(
        new AdpcmDecoder(kind, c.channels, c.sample_rate, c.block_align, per_block));
    if (kind == Kind::microsoft) {
        // The record's extension may carry its own predictor pairs after the standard count.
        const auto& f = c.format_bytes;
        d->coefficients_.assign(kStandardCoefficients.begin(), kStandardCoefficients.end());
        // The pair count sits at bytes 20–21 of the record, followed by pairs of 16-bit values
        // from byte 22. Any count outside 1..256, or one the record is too short to hold, keeps
        // the standard set.
        if (f.size() >= 22) {
            const size_t count = static_cast<size_t>(f[20] | f[21] << 8);
            if (count >= 1 && count <= 256 && f.size() >= 22 + 4 * count) {
                d->coefficients_.clear();
                for (size_t i = 0; i < count; ++i)
                    d->coefficients_.push_back(
                        {s16(f.data() + 22 + 4 * i), s16(f.data() + 24 + 4 * i)});
            }
        }
    }
    return d;
}

AdpcmDecoder::AdpcmDecoder(Kind kind, int channels, uint32_t rate, size_t block_bytes,
                           uint32_t samples_per_block)
    : AudioDecoder(channels, rate),
      kind_(kind),
      block_bytes_(block_bytes),
      samples_per_block_(samples_per_block) {}

std::string AdpcmDecoder::name() const {
    return kind_ == Kind::microsoft ? "MS ADPCM" : "IMA ADPCM";
}

// IMA mono example with 512-byte blocks and 1100 bytes: 2 whole blocks and 76 bytes left over.
// (76-4)*2 = 144 codes gives 145 frames, so the total is 2*1017+145 = 2179.
int64_t AdpcmDecoder::frames_in(uint64_t stream_bytes) const {
    const uint64_t blocks = stream_bytes / block_bytes_;
    const uint64_t rest = stream_bytes % block_bytes_;
    const uint64_t header = (kind_ == Kind::microsoft ? 7u : 4u) * output_channels_;
    uint64_t partial = 0;
    if (rest >= header) {
        const uint64_t codes = (rest - header) * 2 / static_cast<uint64_t>(output_channels_);
        partial = kind_ == Kind::microsoft
                      ? codes + 2
                      : codes / 8 * 8 + 1;  // IMA codes come in groups of eight per channel
    }
    return static_cast<int64_t>(blocks * samples_per_block_ + partial);
}

bool AdpcmDecoder::decode_block(std::span<const uint8_t> b, std::vector<int16_t>& out) const {
    return kind_ == Kind::microsoft ? decode_microsoft(b, out) : decode_ima(b, out);
}

bool AdpcmDecoder::decode_microsoft(std::span<const uint8_t> b, std::vector<int16_t>& out) const {
    const int ch = output_channels_;
    if (b.size() < static_cast<size_t>(7 * ch)) return false;
    int coefficient[2][2], delta[2], s1[2], s2[2];
    for (int c = 0; c < ch; ++c) {
        // An index past the table's end uses the last pair.
        const size_t predictor =
            std::min<size_t>(b[static_cast<size_t>(c)], coefficients_.size() - 1);
        coefficient[c][0] = coefficients_[predictor][0];
        coefficient[c][1] = coefficients_[predictor][1];
        // Header layout: ch predictor bytes, then ch deltas, ch newer samples and ch older
        // samples, each 16-bit.
        delta[c] = s16(b.data() + ch + 2 * c);
        s1[c] = s16(b.data() + 3 * ch + 2 * c);
        s2[c] = s16(b.data() + 5 * ch + 2 * c);
    }
    // The two header samples come out oldest first.
    for (int c = 0; c < ch; ++c) out.push_back(static_cast<int16_t>(s2[c]));
    for (int c = 0; c < ch; ++c) out.push_back(static_cast<int16_t>(s1[c]));
    int c = 0;
    for (size_t i = static_cast<size_t>(7 * ch); i < b.size(); ++i) {
        // High nibble first, and the channel alternates with every code.
        for (const int code : {b[i] >> 4, b[i] & 0x0F}) {
            const int signed_code = code >= 8 ? code - 16 : code;
            // Prediction from the two previous samples, scaled down by 256.
            const int predicted = (s1[c] * coefficient[c][0] + s2[c] * coefficient[c][1]) / 256;
            const int16_t sample = clamp16(predicted + signed_code * delta[c]);
            out.push_back(sample);
            s2[c] = s1[c];
            s1[c] = sample;
            // The step stays a 16-bit value, as coders keep it; damaged data cannot run it up.
            delta[c] = std::clamp(kMsAdaptation[code] * delta[c] / 256, 16, 32767);
            c = (c + 1) % ch;
        }
    }
    return true;
}

bool AdpcmDecoder::decode_ima(std::span<const uint8_t> b, std::vector<int16_t>& out) const {
    const int ch = output_channels_;
    if (b.size() < static_cast<size_t>(4 * ch)) return false;
    int predictor[2], index[2];
    for (int c = 0; c < ch; ++c) {
        predictor[c] = s16(b.data() + 4 * c);
        // IMA header per channel: 16-bit sample, step index, one unused byte.
        index[c] = std::clamp<int>(b[static_cast<size_t>(4 * c + 2)], 0, 88);
        out.push_back(static_cast<int16_t>(predictor[c]));
    }
    // Then groups of 4 bytes per channel in turn, each 8 codes, low nibble first.
    const size_t groups = (b.size() - static_cast<size_t>(4 * ch)) / (4u * static_cast<size_t>(ch));
    const uint8_t* data = b.data() + 4 * ch;
    for (size_t g = 0; g < groups; ++g) {
        int16_t samples[2][8];
        for (int c = 0; c < ch; ++c) {
            const uint8_t* bytes =
                data + (g * static_cast<size_t>(ch) + static_cast<size_t>(c)) * 4;
            for (int k = 0; k < 8; ++k) {
                const int code = (bytes[k / 2] >> (4 * (k % 2))) & 0x0F;
                const int step = kImaSteps[index[c]];
                // The step is scaled by the code's three magnitude bits plus an eighth of a step;
                // bit 3 makes it negative.
                int diff = step >> 3;
                if (code & 1) diff += step >> 2;
                if (code & 2) diff += step >> 1;
                if (code & 4) diff += step;
                predictor[c] =
                    std::clamp(predictor[c] + ((code & 8) ? -diff : diff), -32768, 32767);
                index[c] = std::clamp(index[c] + kImaIndexStep[code & 7], 0, 88);
                samples[c][k] = static_cast<int16_t>(predictor[c]);
            }
        }
        // Each channel's eight samples are interleaved frame by frame.
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < ch; ++c) out.push_back(samples[c][k]);
    }
    return true;
}

DecodeResult AdpcmDecoder::decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) {
    size_t at = 0;
    if (!pending_.empty()) {
        // A block begun by an earlier chunk is completed first. If this chunk still does not
        // finish it, nothing is decoded yet.
        const size_t take = std::min(block_bytes_ - pending_.size(), chunk.size());
        pending_.insert(pending_.end(), chunk.begin(),
                        chunk.begin() + static_cast<ptrdiff_t>(take));
        at = take;
        if (pending_.size() < block_bytes_) return DecodeResult::success();
        decode_block(pending_, out);
        pending_.clear();
    }
    // Whole blocks are decoded in place from the chunk, without copying.
    while (chunk.size() - at >= block_bytes_) {
        decode_block(chunk.subspan(at, block_bytes_), out);
        at += block_bytes_;
    }
    // The remainder, shorter than a block, waits for the next chunk or for finish.
    pending_.assign(chunk.begin() + static_cast<ptrdiff_t>(at), chunk.end());
    return DecodeResult::success();
}

void AdpcmDecoder::finish(std::vector<int16_t>& out) {
    // A short final block gives the samples its bytes hold.
    if (!pending_.empty()) decode_block(pending_, out);
    pending_.clear();
}

}  // namespace zentrova::decode
