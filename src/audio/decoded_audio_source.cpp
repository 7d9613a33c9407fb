/*
 * Turns one AVI audio stream into interleaved 16-bit little-endian PCM through a decoder chosen
 * from the stream's wave format. open checks that the stream is audio and that a decoder exists,
 * and the constructor settles the length in frames. read decodes chunks in order into samples_,
 * drops frames before the requested start and copies out from first_, where position_ is the frame
 * number of samples_[first_]. A read that starts before position_ restarts the decoder from chunk
 * 0, so going backwards costs a decode from the beginning.
 */
#include "audio/decoded_audio_source.h"

#include <algorithm>
#include <cstring>

#include "avi/avi_file.h"

namespace zentrova::audio {

std::unique_ptr<DecodedAudioSource> DecodedAudioSource::open(avi::AviFile& file, int stream,
                                                             std::string& refusal) {
    const avi::WaveFormat* wave = file.wave_format(stream);
    if (wave == nullptr) {
        refusal = "the stream is not audio";
        return nullptr;
    }
    decode::AudioDecoderChoice choice =
        decode::choose_audio_decoder({wave->format_tag, wave->channels, wave->samples_per_sec,
                                      wave->block_align, wave->bits_per_sample, wave->raw});
    if (!choice.decoder) {
        refusal = choice.refusal;
        return nullptr;
    }
    return std::unique_ptr<DecodedAudioSource>(
        new DecodedAudioSource(file, stream, std::move(choice.decoder)));
}

DecodedAudioSource::DecodedAudioSource(avi::AviFile& file, int stream,
                                       std::unique_ptr<decode::AudioDecoder> decoder)
    : file_(file), stream_(stream), decoder_(std::move(decoder)) {
    const avi::AviStreamInfo& info = file_.stream_info(stream_);
    const avi::WaveFormat& wave = *file_.wave_format(stream_);
    // Compressed streams state their rate in the header, and the first frames tell the
    // truth: decode until samples come, then start over.
    if (decoder_->frames_in(info.data_bytes) < 0) {
        // The probe is capped at 64 chunks; if none yields samples, frames_in may stay negative
        // and the header estimate below is used.
        for (int chunks = 0; chunks < 64 && held_frames() == 0 && decode_more(); ++chunks) {
        }
        start_over();
    }
    const int64_t exact = decoder_->frames_in(info.data_bytes);
    if (exact >= 0) {
        length_ = exact;
    } else {
        double seconds = 0;
        if (info.rate != 0 && info.scale != 0)
            seconds = static_cast<double>(info.length) * info.scale / info.rate;
        else if (wave.avg_bytes_per_sec != 0)
            seconds = static_cast<double>(info.data_bytes) / wave.avg_bytes_per_sec;
        // Worked example: length 100, scale 1152 and rate 44100 give 2.6122 seconds, which at a
        // decoded rate of 44100 rounds to 115200 frames.
        length_ = static_cast<int64_t>(seconds * decoder_->sample_rate() + 0.5);
    }
}

PcmFormat DecodedAudioSource::format() const {
    PcmFormat f;
    f.format_tag = 1;
    f.channels = static_cast<uint16_t>(decoder_->channels());
    f.samples_per_second = decoder_->sample_rate();
    f.bits_per_sample = 16;
    // Two bytes per sample, so stereo frames take 4 bytes.
    f.block_align = static_cast<uint16_t>(2 * decoder_->channels());
    return f;
}

void DecodedAudioSource::start_over() {
    decoder_->restart();
    next_chunk_ = 0;
    finished_ = false;
    position_ = 0;
    samples_.clear();
    first_ = 0;
}

int64_t DecodedAudioSource::held_frames() const {
    // For example, 10 samples with first_ at 4 and 2 channels hold 3 frames.
    return static_cast<int64_t>((samples_.size() - first_) /
                                static_cast<size_t>(decoder_->channels()));
}

bool DecodedAudioSource::decode_more() {
    if (finished_) return false;
    // Past the last chunk, finish flushes what the decoder still holds, once; finished_ then makes
    // later calls return false.
    if (next_chunk_ >= file_.stream_info(stream_).chunk_count) {
        decoder_->finish(samples_);
        finished_ = true;
        return true;
    }
    std::string why;
    // A chunk that fails to read or decode is only counted, and true is still returned so reading
    // goes on with the next chunk; the read error text is dropped.
    if (!file_.read_chunk(stream_, next_chunk_++, chunk_, why) ||
        !decoder_->decode(chunk_, samples_).ok) {
        ++damaged_chunks_;
    }
    return true;
}

PcmReadResult DecodedAudioSource::read(int64_t start_frame, int64_t frame_count, void* buffer,
                                       std::size_t buffer_size) {
    // Bad arguments give the empty result rather than an error.
    if (start_frame < 0 || frame_count <= 0 || buffer == nullptr) return {};
    if (start_frame < position_) start_over();
    const auto channels = static_cast<size_t>(decoder_->channels());
    const int64_t frame_bytes = static_cast<int64_t>(channels) * 2;
    // The count is also capped by the buffer: 4098 bytes of stereo room allow 1024 frames.
    const int64_t wanted =
        std::min<int64_t>(frame_count, static_cast<int64_t>(buffer_size) / frame_bytes);
    while (position_ + held_frames() < start_frame + wanted && decode_more()) {
        // Frames before the start are dropped as they come, so skipping holds little.
        if (position_ + held_frames() <= start_frame) {
            position_ += held_frames();
            samples_.clear();
            first_ = 0;
        }
    }
    if (start_frame > position_) {
        const int64_t skip = std::min(start_frame - position_, held_frames());
        first_ += static_cast<size_t>(skip) * channels;
        position_ += skip;
    }
    // When the stream ended before start_frame, position_ stays short of it and the read delivers
    // nothing.
    if (position_ != start_frame) return {};
    const int64_t frames = std::min(wanted, held_frames());
    auto* out = static_cast<uint8_t*>(buffer);
    // Each sample goes out low byte first through its unsigned 16-bit pattern, so negative values
    // keep their two's-complement bytes.
    for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i) {
        const auto v = static_cast<uint16_t>(samples_[first_ + i]);
        out[2 * i] = static_cast<uint8_t>(v);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    first_ += static_cast<size_t>(frames) * channels;
    position_ += frames;
    // Consumed samples are erased only once more than 65536 have been used and they make up over
    // half the vector, which keeps the cost of erasing low.
    if (first_ > (1u << 16) && first_ * 2 > samples_.size()) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
    return {frames, frames * frame_bytes};
}

}  // namespace zentrova::audio
