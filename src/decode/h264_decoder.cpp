/*
 * Feeds chunks of an H.264 stream to OpenH264 one at a time and queues each picture the library
 * returns through the InterFrameDecoder base. A chunk whose NAL units sit behind 4-byte lengths is
 * first rewritten with start codes into a reused buffer. A picture whose size differs from the
 * stream's sets refusal_, after which send fails and finish does nothing until restart closes and
 * reopens the library and drops queued pictures. finish drains the pictures the library holds
 * back.
 */
#include "decode/h264_decoder.h"

#include <wels/codec_api.h>

#include <vector>

#include "common/fourcc_text.h"

namespace zentrova::decode {

namespace {

// More held pictures than an H.264 decoder may keep means the library lost count.
constexpr int kMaxHeldPictures = 32;

// Chunks of 'AVC1' streams may hold NAL units behind 4-byte big-endian lengths instead of
// start codes; such a chunk is rewritten with start codes when its lengths add up exactly.
bool length_prefixed_to_start_codes(std::span<const uint8_t> chunk, std::vector<uint8_t>& out) {
    // A chunk that already opens with a three- or four-byte start code is left alone, as is one
    // too short for a length and a byte.
    if (chunk.size() < 5 ||
        (chunk[0] == 0 && chunk[1] == 0 && (chunk[2] == 1 || (chunk[2] == 0 && chunk[3] == 1))))
        return false;
    out.clear();
    size_t at = 0;
    while (at + 4 <= chunk.size()) {
        const size_t length = static_cast<size_t>(chunk[at]) << 24 |
                              static_cast<size_t>(chunk[at + 1]) << 16 |
                              static_cast<size_t>(chunk[at + 2]) << 8 | chunk[at + 3];
        at += 4;
        // A zero length, or one running past the chunk's end, means these were not lengths; false
        // makes the caller send the chunk unchanged.
        if (length == 0 || length > chunk.size() - at) return false;
        // Example: 00 00 00 02 AA BB becomes 00 00 00 01 AA BB.
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), chunk.begin() + static_cast<ptrdiff_t>(at),
                   chunk.begin() + static_cast<ptrdiff_t>(at + length));
        at += length;
    }
    // One to three bytes left over, too few for a length, also refuse the rewrite.
    return at == chunk.size();
}

}  // namespace

bool H264Decoder::handles(uint32_t compression) {
    switch (fourcc_upper(compression)) {
        case code_of("H264"):
        case code_of("X264"):
        case code_of("AVC1"):
        case code_of("DAVC"):
        case code_of("VSSH"):
            return true;
        default:
            return false;
    }
}

H264Decoder::H264Decoder(uint32_t compression, uint32_t width, uint32_t height)
    : InterFrameDecoder(width, height), compression_(compression) {
    open();
}

H264Decoder::~H264Decoder() {
    close();
}

void H264Decoder::open() {
    // On failure decoder_ is left null, which send reports on every chunk.
    if (WelsCreateDecoder(&decoder_) != 0 || decoder_ == nullptr) {
        decoder_ = nullptr;
        return;
    }
    int quiet = WELS_LOG_QUIET;
    decoder_->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam param{};
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    // Slice copy has the library conceal damaged slices instead of dropping the picture.
    param.eEcActiveIdc = ERROR_CON_SLICE_COPY;
    // close nulls decoder_, so a failed Initialize looks to send like a failed create.
    if (decoder_->Initialize(&param) != 0) close();
}

void H264Decoder::close() {
    if (decoder_ == nullptr) return;
    decoder_->Uninitialize();
    WelsDestroyDecoder(decoder_);
    decoder_ = nullptr;
}

std::string H264Decoder::name() const {
    return "H.264 '" + fourcc_chars(compression_) + "' (OpenH264)";
}

bool H264Decoder::take_picture(unsigned char* const planes[3], const void* buffer_info) {
    const auto& info = *static_cast<const SBufferInfo*>(buffer_info);
    // Any status other than 1 means no picture came out this time, which is not an error.
    if (info.iBufferStatus != 1) return true;
    const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
    if (b.iWidth != static_cast<int>(width_) || b.iHeight != static_cast<int>(height_)) {
        refusal_ = "holds " + std::to_string(b.iWidth) + "x" + std::to_string(b.iHeight) +
                   " pictures; the stream says " + std::to_string(width_) + "x" +
                   std::to_string(height_);
        return false;
    }
    // Both chroma planes share the library's second stride.
    queue_picture(planes[0], b.iStride[0], planes[1], planes[2], b.iStride[1]);
    return true;
}

DecodeResult H264Decoder::send(std::span<const uint8_t> chunk) {
    if (decoder_ == nullptr)
        return DecodeResult::failure("cannot be decoded: OpenH264 did not start");
    // Once a picture size has been refused, every later chunk fails with the same reason until
    // restart.
    if (!refusal_.empty()) return DecodeResult::failure(refusal_);
    const std::span<const uint8_t> data =
        padded(length_prefixed_to_start_codes(chunk, rewritten_) ? rewritten_ : chunk);
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info{};
    const DECODING_STATE state =
        decoder_->DecodeFrameNoDelay(data.data(), static_cast<int>(data.size()), planes, &info);
    // The size check comes first so a mismatch is reported even when the library also flagged an
    // error.
    if (!take_picture(planes, &info)) return DecodeResult::failure(refusal_);
    // An error state fails the chunk only when no picture came out with it.
    if (state != dsErrorFree && info.iBufferStatus != 1) {
        if (state & dsNoParamSets)
            return DecodeResult::failure("has no H.264 parameter sets before it");
        return DecodeResult::failure("is not H.264 video the decoder can read");
    }
    return DecodeResult::success();
}

void H264Decoder::finish() {
    if (decoder_ == nullptr || !refusal_.empty()) return;
    // The count bounds the loop in case the library's held count never drops.
    for (int i = 0; i < kMaxHeldPictures; ++i) {
        int held = 0;
        decoder_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &held);
        if (held <= 0) return;
        unsigned char* planes[3] = {nullptr, nullptr, nullptr};
        SBufferInfo info{};
        decoder_->FlushFrame(planes, &info);
        // Draining stops at the first flush that yields nothing or at a picture of the wrong size.
        if (info.iBufferStatus != 1 || !take_picture(planes, &info)) return;
    }
}

void H264Decoder::restart() {
    // The library is closed before queued pictures are dropped and reopened after, so the new
    // instance starts with an empty queue and no refusal.
    close();
    drop_pictures();
    refusal_.clear();
    open();
}

}  // namespace zentrova::decode
