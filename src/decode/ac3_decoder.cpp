#include "decode/ac3_decoder.h"

#include <inttypes.h>
#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <a52dec/a52.h>
}

namespace zentrova::decode {

struct Ac3Decoder::Library {
    a52_state_t* state = nullptr;
};

namespace {
constexpr size_t kHeaderBytes = 7;       // enough for a52_syncinfo
constexpr size_t kMaxFrameBytes = 3840;  // the largest AC-3 frame
// liba52 trusts the frame's fields: a damaged frame makes it read on past the frame's end
// (never more than the six blocks' worth of fields and mantissas could take). Each frame
// is decoded from a copy followed by this many zero bytes.
constexpr size_t kOverreadRoom = 64 * 1024;
constexpr int kBlocksPerFrame = 6;
constexpr int kSamplesPerBlock = 256;

int16_t to16(float v) {
    return static_cast<int16_t>(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L));
}
}  // namespace

Ac3Decoder::Ac3Decoder(int channels, uint32_t rate)
    : AudioDecoder(channels == 1 ? 1 : 2, rate), a52_(new Library{a52_init(0)}) {}

Ac3Decoder::~Ac3Decoder() {
    if (a52_->state != nullptr) a52_free(a52_->state);
}

void Ac3Decoder::restart() {
    // A fresh library state: nothing of the old stream position may leak into the new one.
    if (a52_->state != nullptr) a52_free(a52_->state);
    a52_->state = a52_init(0);
    pending_.clear();
    first_block_ = true;
}

bool Ac3Decoder::decode_frame(size_t size, std::vector<int16_t>& out) {
    int flags = (output_channels_ == 1 ? A52_MONO : A52_STEREO) | A52_ADJUST_LEVEL;
    sample_t level = 1, bias = 0;
    std::vector<uint8_t> frame_bytes(kMaxFrameBytes + kOverreadRoom, 0);
    std::copy_n(pending_.begin(), std::min(size, kMaxFrameBytes), frame_bytes.begin());
    if (a52_frame(a52_->state, frame_bytes.data(), &flags, &level, bias) != 0) return false;
    a52_dynrng(a52_->state, nullptr, nullptr);
    // What the library delivers: mono streams stay mono even when stereo was asked for.
    const int delivered = (flags & A52_CHANNEL_MASK) == A52_MONO ? 1 : 2;
    const bool lfe_first = (flags & A52_LFE) != 0;
    std::vector<int16_t> frame;
    frame.reserve(kBlocksPerFrame * kSamplesPerBlock * 2);
    for (int block = 0; block < kBlocksPerFrame; ++block) {
        if (a52_block(a52_->state) != 0) return false;
        const sample_t* s = a52_samples(a52_->state) + (lfe_first ? kSamplesPerBlock : 0);
        // The library's first block after a start overlaps with a filter state that was never
        // decoded; what comes out is not the stream's (encoders put silence there).
        const bool unprimed = first_block_;
        first_block_ = false;
        for (int i = 0; i < kSamplesPerBlock; ++i) {
            const float left = s[i];
            const float right = delivered == 2 ? s[kSamplesPerBlock + i] : left;
            if (unprimed) {
                frame.insert(frame.end(), static_cast<size_t>(output_channels_), int16_t{0});
            } else if (output_channels_ == 1) {
                frame.push_back(to16(delivered == 2 ? (left + right) / 2 : left));
            } else {
                frame.push_back(to16(left));
                frame.push_back(to16(right));
            }
        }
    }
    out.insert(out.end(), frame.begin(), frame.end());
    return true;
}

DecodeResult Ac3Decoder::decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) {
    if (a52_->state == nullptr)
        return DecodeResult::failure("cannot be decoded: liba52 did not start");
    pending_.insert(pending_.end(), chunk.begin(), chunk.end());
    size_t at = 0;
    bool damaged = false;
    while (pending_.size() - at >= kHeaderBytes) {
        int flags = 0, rate = 0, bit_rate = 0;
        const int size = a52_syncinfo(pending_.data() + at, &flags, &rate, &bit_rate);
        if (size == 0) {
            ++at;  // not a frame start: look for the next sync word
            continue;
        }
        if (pending_.size() - at < static_cast<size_t>(size)) break;
        // a52_frame reads from the start of the buffer it is given.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(at));
        at = 0;
        if (rate > 0) sample_rate_ = static_cast<uint32_t>(rate);
        if (!decode_frame(static_cast<size_t>(size), out)) {
            damaged = true;
            // A damaged frame keeps its place in time as silence.
            out.insert(out.end(),
                       static_cast<size_t>(kBlocksPerFrame * kSamplesPerBlock * output_channels_),
                       0);
        }
        at = static_cast<size_t>(size);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(at));
    if (pending_.size() > kMaxFrameBytes)
        pending_.erase(pending_.begin(), pending_.end() - kMaxFrameBytes);
    return damaged ? DecodeResult::failure("holds a damaged AC-3 frame") : DecodeResult::success();
}

}  // namespace zentrova::decode
