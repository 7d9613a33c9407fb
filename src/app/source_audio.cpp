#include "app/source_audio.h"

#include "avi/avi_file.h"
#include "common/audio_output.h"
#include "common/text_format.h"

namespace zentrova {

std::string audio_codec_name(uint32_t format_tag) {
    switch (format_tag) {
        case 0x0001:
            return "PCM";
        case 0x0002:
            return "MS ADPCM";
        case 0x0003:
            return "IEEE float";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "IMA ADPCM";
        case 0x0050:
            return "MPEG audio";
        case 0x0055:
            return "MPEG Layer 3";
        case 0x2000:
            return "AC-3";
        case 0xFFFE:
            return "extensible";
        default:
            return strprintf("format 0x%04X", static_cast<unsigned>(format_tag));
    }
}

std::string unused_audio_reason(const SourceAudioFormat& a) {
    const char* const kNoAudio = "; the output has no audio";
    if (!a.has_stream) return std::string("the source has no audio stream") + kNoAudio;
    if (!a.format_known)
        return std::string("the format of the source audio cannot be read") + kNoAudio;
    std::string why;
    if (!a.pcm) {
        why = a.pcm_samples ? "only the plain PCM format record is taken"
                            : "only uncompressed PCM is taken";
    } else if (!source_rate_supported(a.sample_rate)) {
        why = "the sample rate must be between 11025 and 96000 Hz";
    } else if (!source_bits_supported(a.bits_per_sample)) {
        why = "the sample size must be 8, 16 or 24 bits";
    } else {
        return {};
    }
    const std::string codec =
        a.pcm_samples && !a.pcm ? "PCM (extensible)" : audio_codec_name(a.format_tag);
    return strprintf("the source audio (%s, %u Hz, %u-bit, %u channel%s) is not used: %s%s",
                     codec.c_str(), a.sample_rate, a.bits_per_sample, a.channels,
                     a.channels == 1 ? "" : "s", why.c_str(), kNoAudio);
}

SourceAudioFormat audio_format_of(const avi::AviFile& file) {
    using namespace avi;
    SourceAudioFormat audio;
    const int stream = file.find_stream(StreamKind::audio);
    audio.has_stream = stream >= 0;
    const WaveFormat* wave = stream >= 0 ? file.wave_format(stream) : nullptr;
    if (wave != nullptr && !wave->raw.empty()) {
        audio.format_known = true;
        audio.format_tag = wave->format_tag;
        audio.channels = wave->channels;
        audio.sample_rate = wave->samples_per_sec;
        audio.bits_per_sample = wave->bits_per_sample;
        audio.pcm = wave->format_tag == kWaveFormatPcm;
        audio.pcm_samples = wave->is_pcm();
    }
    return audio;
}

std::string unused_audio_reason_of(const std::string& path) {
    avi::AviFile::OpenResult opened = avi::AviFile::open(path);
    if (!opened) return {};
    return unused_audio_reason(audio_format_of(*opened.file));
}

}  // namespace zentrova
