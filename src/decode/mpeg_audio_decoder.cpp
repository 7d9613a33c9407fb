/*
 * Feeds each chunk once to a libmpg123 feed handle, then drains 16-bit samples into the caller's
 * vector until the library asks for more input. open() allows every known rate but only one
 * channel layout, so the channel count handed on never changes, while a new format only updates
 * the sample rate. restart() replaces the handle, dropping whatever partial frame it held.
 */
#include "decode/mpeg_audio_decoder.h"

#include <mpg123.h>

#include <mutex>

namespace zentrova::decode {

namespace {
// Decoded output per call: a Layer 3 frame is 1152 sample frames.
constexpr size_t kOutputBytes = 1152 * 2 * 2 * 8;
// More calls than this for one chunk mean the library is not moving on.
constexpr int kMaxCallsPerChunk = 4096;
}  // namespace

MpegAudioDecoder::MpegAudioDecoder(uint16_t format_tag, int channels, uint32_t rate)
    : AudioDecoder(channels == 1 ? 1 : 2, rate), format_tag_(format_tag), buffer_(kOutputBytes) {
    open();
}

MpegAudioDecoder::~MpegAudioDecoder() {
    close();
}

void MpegAudioDecoder::open() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = 0;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ == nullptr) return;
    mpg123_param(handle_, MPG123_ADD_FLAGS,
                 MPG123_QUIET | (output_channels_ == 1 ? MPG123_MONO_MIX : MPG123_FORCE_STEREO),
                 0.0);
    // Every rate the library knows, 16-bit samples, the channel count we hand on.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle_, rates[i], output_channels_ == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16);
    // Without a working feed the handle is dropped, so decode() reports that the library did not
    // start.
    if (mpg123_open_feed(handle_) != MPG123_OK) close();
}

void MpegAudioDecoder::close() {
    if (handle_ != nullptr) mpg123_delete(handle_);
    handle_ = nullptr;
}

std::string MpegAudioDecoder::name() const {
    return std::string(format_tag_ == kWaveMpegLayer3 ? "MPEG audio Layer 3" : "MPEG audio") +
           " (libmpg123)";
}

DecodeResult MpegAudioDecoder::decode(std::span<const uint8_t> chunk, std::vector<int16_t>& out) {
    if (handle_ == nullptr)
        return DecodeResult::failure("cannot be decoded: libmpg123 did not start");
    const unsigned char* input = chunk.data();
    size_t input_size = chunk.size();
    for (int call = 0; call < kMaxCallsPerChunk; ++call) {
        size_t done = 0;
        const int r =
            mpg123_decode(handle_, input, input_size, buffer_.data(), buffer_.size(), &done);
        input = nullptr;  // fed once; then the library drains what it holds
        input_size = 0;
        const auto* samples = reinterpret_cast<const int16_t*>(buffer_.data());
        // `done` counts bytes at two per sample, so 4608 bytes add 2304 samples.
        out.insert(out.end(), samples, samples + done / 2);
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK && rate > 0)
                sample_rate_ = static_cast<uint32_t>(rate);
            continue;
        }
        // Bytes of a frame that runs past this chunk stay inside the library and are decoded with
        // the next chunk.
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) return DecodeResult::success();
        if (r != MPG123_OK)
            return DecodeResult::failure(std::string("MPEG audio: ") + mpg123_strerror(handle_));
    }
    return DecodeResult::success();
}

void MpegAudioDecoder::restart() {
    close();
    open();
}

}  // namespace zentrova::decode
