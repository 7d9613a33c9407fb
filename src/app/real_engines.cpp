/*
 * Builds the production engines for a pipeline around one shared opened source. The video encoder
 * reads the SourceAvi directly, while the audio encoder reads it through SourcePcm, which forwards
 * either to the AVI reader or to a decoder it opens lazily for the chosen stream; the multiplexer
 * gets a temporary-name generator. The source and its PCM view live in one SharedSource held by
 * keep_alive, which PipelineEngines destroys after the engines.
 */
#include "app/real_engines.h"

#include "app/source_audio.h"
#include "audio/audio_encoder.h"
#include "audio/decoded_audio_source.h"
#include "audio/pcm_source.h"
#include "common/temp_name.h"
#include "mux/multiplexer.h"
#include "video/source_avi.h"
#include "video/video_encoder.h"

namespace zentrova {
namespace {

// The chosen audio stream of the job's opened source, as the audio encoder reads it: plain
// PCM as stored, everything else through its decoder.
class SourcePcm final : public audio::PcmSource {
  public:
    explicit SourcePcm(SourceAvi& source) : source_(source) {}

    audio::PcmFormat format() const override {
        if (const audio::PcmSource* d = decoded()) return d->format();
        const SourceAvi::Audio a = source_.audio();
        audio::PcmFormat f;
        // With no audio stream chosen the format stays default-constructed.
        if (a.format == nullptr) return f;
        f.format_tag = a.format->format_tag;
        f.channels = a.format->channels;
        f.samples_per_second = a.format->samples_per_sec;
        f.bits_per_sample = a.format->bits_per_sample;
        // Prefers the block alignment the open file reports for the stream over the header's
        // field.
        f.block_align = static_cast<uint16_t>(a.file ? a.file->audio_block_align(a.stream_index)
                                                     : a.format->block_align);
        return f;
    }

    int64_t length_frames() const override {
        if (const audio::PcmSource* d = decoded()) return d->length_frames();
        return source_.audio().length;
    }

    audio::PcmReadResult read(int64_t start_frame, int64_t frame_count, void* buffer,
                              std::size_t buffer_size) override {
        if (audio::PcmSource* d = decoded())
            return d->read(start_frame, frame_count, buffer, buffer_size);
        const SourceAvi::Audio a = source_.audio();
        // No stream, a negative start or a non-positive count reads nothing and returns an empty
        // result, as does a failed read.
        if (a.file == nullptr || a.stream_index < 0 || start_frame < 0 || frame_count <= 0)
            return {};
        // The reader takes a 32-bit count, so larger requests are clamped to UINT32_MAX frames;
        // callers learn from the result how many frames were actually read.
        const auto count = static_cast<uint32_t>(std::min<int64_t>(frame_count, UINT32_MAX));
        const avi::AudioReadResult r = a.file->read_audio(
            a.stream_index, static_cast<uint64_t>(start_frame), count, buffer, buffer_size);
        if (!r.ok()) return {};
        return {static_cast<int64_t>(r.frames), static_cast<int64_t>(r.bytes)};
    }

  private:
    // The decoder's view of the stream, made when first needed; null for audio the reader
    // hands over as stored (and for audio no decoder reads).
    audio::DecodedAudioSource* decoded() const {
        const SourceAvi::Audio a = source_.audio();
        if (a.file == nullptr || a.stream_index < 0 || a.format == nullptr) return nullptr;
        if (audio_read_as_stored(a.format->format_tag, a.format->channels,
                                 a.format->bits_per_sample))
            return nullptr;
        // The decoder is cached per file and stream and reopened only when either changes; a
        // failed open is recorded too, so it is not retried and reads take the stored path until
        // the stream changes.
        if (decoded_file_ != a.file || decoded_stream_ != a.stream_index) {
            std::string refusal;
            decoded_ = audio::DecodedAudioSource::open(*a.file, a.stream_index, refusal);
            decoded_file_ = a.file;
            decoded_stream_ = a.stream_index;
        }
        return decoded_.get();
    }

    SourceAvi& source_;
    mutable std::unique_ptr<audio::DecodedAudioSource> decoded_;
    mutable const avi::AviFile* decoded_file_ = nullptr;
    mutable int decoded_stream_ = -1;
};

struct SharedSource {
    SourceAvi source;
    // Declared after source, so the reference it takes is to an already constructed member.
    SourcePcm pcm{source};
};

}  // namespace

PipelineEngines make_real_engines(const EngineContext& context) {
    auto shared = std::make_shared<SharedSource>();
    PipelineEngines engines;
    engines.video = std::make_unique<VideoEncoder>(context, shared->source);
    auto audio_encoder = std::make_unique<audio::AudioEncoder>(context.settings, context.reporter,
                                                               context.abort_requested);
    audio_encoder->set_source(&shared->pcm);
    engines.audio = std::move(audio_encoder);
    engines.mux = std::make_unique<Multiplexer>(
        context.settings, context.reporter, context.abort_requested,
        [](const std::string& prefix) { return make_temp_name(prefix); });
    engines.keep_alive = shared;
    return engines;
}

}  // namespace zentrova
