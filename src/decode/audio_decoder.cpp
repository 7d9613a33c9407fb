/*
 * Picks the source audio decoder for a stream's format record. An extensible record is first
 * resolved to the format tag of its sub-format. Then the PCM and ADPCM makers are tried, followed
 * by the MPEG audio and AC-3 checks. Each refusal comes back as text.
 */
#include "decode/audio_decoder.h"

#include <cstdio>
#include <cstring>

#include "decode/ac3_decoder.h"
#include "decode/adpcm_decoder.h"
#include "decode/mpeg_audio_decoder.h"
#include "decode/pcm_audio_decoder.h"

namespace zentrova::decode {

namespace {

// The sub-format GUIDs of the extensible record: the format tag in the first two bytes, then
// this common tail.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// AC-3 as the Dolby sub-format of Windows' own AC-3 records.
constexpr uint8_t kDolbyAc3Guid[16] = {0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                       0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};

}  // namespace

AudioDecoderChoice choose_audio_decoder(const AudioCoding& stored) {
    AudioDecoderChoice choice;
    AudioCoding coding = stored;
    // The tag is replaced on a copy, so the decoders below see the sub-format's tag.
    if (coding.format_tag == kWaveExtensible) {
        const auto& f = coding.format_bytes;
        // The sub-format GUID is at bytes 24–39. The Dolby AC-3 GUID is matched whole.
        if (f.size() >= 40 && std::memcmp(f.data() + 24, kDolbyAc3Guid, 16) == 0) {
            coding.format_tag = kWaveAc3;
        } else if (f.size() >= 40 && std::memcmp(f.data() + 26, kGuidTail, 14) == 0) {
            coding.format_tag = static_cast<uint16_t>(f[24] | f[25] << 8);
        } else {
            choice.refusal =
                "the extensible audio format names a sub-format this program does not know";
            return choice;
        }
        // Speaker bits at bytes 20–23, little-endian.
        coding.channel_mask = static_cast<uint32_t>(f[20]) | static_cast<uint32_t>(f[21]) << 8 |
                              static_cast<uint32_t>(f[22]) << 16 |
                              static_cast<uint32_t>(f[23]) << 24;
    }
    if (coding.channels == 0) {
        choice.refusal = "the audio has no channels";
        return choice;
    }
    if (coding.sample_rate == 0) {
        choice.refusal = "the audio has no sample rate";
        return choice;
    }
    // Each maker returns null with an empty refusal for formats it does not cover. A refusal with
    // no decoder means the format is its own but cannot be read, and the search stops there.
    if (auto pcm = PcmAudioDecoder::make(coding, choice.refusal)) {
        choice.decoder = std::move(pcm);
    } else if (!choice.refusal.empty()) {
        return choice;
    } else if (auto adpcm = AdpcmDecoder::make(coding, choice.refusal)) {
        choice.decoder = std::move(adpcm);
    } else if (!choice.refusal.empty()) {
        return choice;
    } else if (MpegAudioDecoder::handles(coding.format_tag)) {
        choice.decoder = std::make_unique<MpegAudioDecoder>(coding.format_tag, coding.channels,
                                                            coding.sample_rate);
    } else if (Ac3Decoder::handles(coding.format_tag)) {
        choice.decoder = std::make_unique<Ac3Decoder>(coding.channels, coding.sample_rate);
    } else {
        // The unknown tag is shown as four hex digits, so a tag of 7 prints as 0x0007.
        char tag[16];
        std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(coding.format_tag));
        choice.refusal =
            std::string("audio of format ") + tag + " needs a decoder this program does not have";
    }
    return choice;
}

}  // namespace zentrova::decode
