#include "app/real_engines.h"

#include "common/temp_name.h"
#include "audio/audio_encoder.h"
#include "audio/pcm_source.h"
#include "mux/multiplexer.h"
#include "video/source_avi.h"
#include "video/video_encoder.h"

namespace zentrova {
namespace {

// The first audio stream of the job's opened source, as the audio encoder reads it.
class SourcePcm final : public audio::PcmSource {
  public:
    explicit SourcePcm(SourceAvi& source) : source_(source) {}

    audio::PcmFormat format() const override {
        const SourceAvi::Audio a = source_.audio();
        audio::PcmFormat f;
        if (a.format == nullptr) return f;
        f.format_tag = a.format->format_tag;
        f.channels = a.format->channels;
        f.samples_per_second = a.format->samples_per_sec;
        f.bits_per_sample = a.format->bits_per_sample;
        f.block_align = static_cast<uint16_t>(a.file ? a.file->audio_block_align(a.stream_index)
                                                     : a.format->block_align);
        return f;
    }

    int64_t length_frames() const override { return source_.audio().length; }

    audio::PcmReadResult read(int64_t start_frame, int64_t frame_count, void* buffer,
                              std::size_t buffer_size) override {
        const SourceAvi::Audio a = source_.audio();
        if (a.file == nullptr || a.stream_index < 0 || start_frame < 0 || frame_count <= 0)
            return {};
        const auto count = static_cast<uint32_t>(std::min<int64_t>(frame_count, UINT32_MAX));
        const avi::AudioReadResult r = a.file->read_audio(
            a.stream_index, static_cast<uint64_t>(start_frame), count, buffer, buffer_size);
        if (!r.ok()) return {};
        return {static_cast<int64_t>(r.frames), static_cast<int64_t>(r.bytes)};
    }

  private:
    SourceAvi& source_;
};

struct SharedSource {
    SourceAvi source;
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
