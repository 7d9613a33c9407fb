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
    bool has_stream = false;    // the chosen track is there
    int track = 0;              // the chosen track, 0-based
    int track_count = 0;        // audio streams in the file
    bool format_known = false;  // the stream's format record could be read
    uint32_t format_tag = 0;
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t bits_per_sample = 0;
    bool pcm = false;          // plain PCM
    bool pcm_samples = false;  // PCM samples, also in the extensible format record
    // Whether a decoder of ours reads the audio, which one, and the channels it delivers
    // (1 for mono, else 2: more are downmixed); why not when it does not.
    bool decodable = false;
    std::string decoder_name;
    uint32_t decoded_channels = 0;
    std::string refusal;
    // Plain PCM the reader hands over as stored (mono or stereo, 8, 16 or 24 bits); every
    // other audio goes through its decoder.
    bool read_as_stored = false;
};

// Empty when the audio can be encoded; otherwise the reason, naming the codec, sample rate
// and sample size ("the source audio (PCM, 48000 Hz, 24-bit, 2 channels) is not used: ...").
std::string unused_audio_reason(const SourceAudioFormat& audio);

// Audio stream `track` (0: the first) of an open AVI file.
SourceAudioFormat audio_format_of(const avi::AviFile& file, int track = 0);

// Whether the reader hands this audio over as stored, without a decoder.
bool audio_read_as_stored(uint32_t format_tag, uint32_t channels, uint32_t bits_per_sample);

// A short name for a WAVE format tag ("PCM", "MPEG Layer 3", "format 0x1234").
std::string audio_codec_name(uint32_t format_tag);

// The reason for the audio of the AVI file at `path`; empty when it can be encoded or when
// the file cannot be read as an AVI file at all.
std::string unused_audio_reason_of(const std::string& path, int track = 0);

}  // namespace zentrova
