/*
 * Describes the audio of an AVI source and decides whether it can be used. audio_format_of reads
 * the chosen stream's format record and asks the decoder chooser whether one of its decoders
 * accepts it. unused_audio_reason turns that record into either an empty string or a one-line
 * warning, and unused_audio_reason_of chains the two for a path.
 */
#include "app/source_audio.h"

#include "avi/avi_file.h"
#include "common/audio_output.h"
#include "common/text_format.h"
#include "decode/audio_decoder.h"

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
            // Unknown tags are shown in hex, four digits wide.
            return strprintf("format 0x%04X", static_cast<unsigned>(format_tag));
    }
}

std::string unused_audio_reason(const SourceAudioFormat& a) {
    const char* const kNoAudio = "; the output has no audio";
    // A missing track other than the first names the count: track index 1 asked of a file with one
    // stream gives "no audio track 2 (it has 1)"; a missing track 0 falls to the plain no-stream
    // text.
    if (!a.has_stream && a.track > 0 && a.track_count > 0)
        return strprintf("the source has no audio track %d (it has %d)", a.track + 1,
                         a.track_count) +
               kNoAudio;
    if (!a.has_stream) return std::string("the source has no audio stream") + kNoAudio;
    if (!a.format_known)
        return std::string("the format of the source audio cannot be read") + kNoAudio;
    std::string why;
    // The decoder's refusal is checked before the sample rate, so an undecodable stream at an
    // unsupported rate is reported with the refusal only.
    if (!a.decodable) {
        why = a.refusal;
    } else if (!source_rate_supported(a.sample_rate)) {
        why = "the sample rate must be between 11025 and 96000 Hz";
    } else {
        return {};
    }
    const std::string codec =
        a.pcm_samples && !a.pcm ? "PCM (extensible)" : audio_codec_name(a.format_tag);
    return strprintf("the source audio (%s, %u Hz, %u-bit, %u channel%s) is not used: %s%s",
                     codec.c_str(), a.sample_rate, a.bits_per_sample, a.channels,
                     a.channels == 1 ? "" : "s", why.c_str(), kNoAudio);
}

bool audio_read_as_stored(uint32_t format_tag, uint32_t channels, uint32_t bits_per_sample) {
    return format_tag == avi::kWaveFormatPcm && channels >= 1 && channels <= 2 &&
           source_bits_supported(bits_per_sample);
}

SourceAudioFormat audio_format_of(const avi::AviFile& file, int track) {
    using namespace avi;
    SourceAudioFormat audio;
    const int stream = file.find_stream(StreamKind::audio, track);
    audio.has_stream = stream >= 0;
    audio.track = track;
    while (file.find_stream(StreamKind::audio, audio.track_count) >= 0) ++audio.track_count;
    const WaveFormat* wave = stream >= 0 ? file.wave_format(stream) : nullptr;
    // An empty raw record is treated like a missing one: format_known stays false and every other
    // field keeps its default.
    if (wave != nullptr && !wave->raw.empty()) {
        audio.format_known = true;
        audio.format_tag = wave->format_tag;
        audio.channels = wave->channels;
        audio.sample_rate = wave->samples_per_sec;
        audio.bits_per_sample = wave->bits_per_sample;
        audio.pcm = wave->format_tag == kWaveFormatPcm;
        audio.pcm_samples = wave->is_pcm();
        audio.read_as_stored =
            audio_read_as_stored(wave->format_tag, wave->channels, wave->bits_per_sample);
        const decode::AudioDecoderChoice choice =
            decode::choose_audio_decoder({wave->format_tag, wave->channels, wave->samples_per_sec,
                                          wave->block_align, wave->bits_per_sample, wave->raw});
        audio.decodable = choice.decoder != nullptr;
        audio.refusal = choice.refusal;
        // The decoder name and delivered channels are set only when a decoder was chosen;
        // otherwise they stay empty and 0.
        if (choice.decoder) {
            audio.decoder_name = choice.decoder->name();
            audio.decoded_channels = static_cast<uint32_t>(choice.decoder->channels());
        }
    }
    return audio;
}

std::string unused_audio_reason_of(const std::string& path, int track) {
    avi::AviFile::OpenResult opened = avi::AviFile::open(path);
    // A file that does not open as AVI gives no reason at all.
    if (!opened) return {};
    return unused_audio_reason(audio_format_of(*opened.file, track));
}

}  // namespace zentrova
