#pragma once

// Whether the encoder can take a source's audio, and if not, why: one line for the warning
// that Add, `probe` and the job log print when a job goes out without the source's audio.

#include <cstdint>
#include <string>

namespace zentrova {

namespace avi {
class AviFile;
}

// The audio of a source as its AVI headers describe it.
struct SourceAudioFormat {
    bool has_stream = false;
    bool format_known = false;  // the stream's format record could be read
    uint32_t format_tag = 0;
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t bits_per_sample = 0;
    bool pcm = false;          // plain PCM
    bool pcm_samples = false;  // PCM samples, also in the extensible format record
};

// Empty when the audio can be encoded; otherwise the reason, naming the codec, sample rate
// and sample size ("the source audio (PCM, 48000 Hz, 24-bit, 2 channels) is not used: ...").
std::string unused_audio_reason(const SourceAudioFormat& audio);

// The first audio stream of an open AVI file.
SourceAudioFormat audio_format_of(const avi::AviFile& file);

// A short name for a WAVE format tag ("PCM", "MPEG Layer 3", "format 0x1234").
std::string audio_codec_name(uint32_t format_tag);

// The reason for the audio of the AVI file at `path`; empty when it can be encoded or when
// the file cannot be read as an AVI file at all.
std::string unused_audio_reason_of(const std::string& path);

}  // namespace zentrova
