#pragma once

// MPEG start codes (the byte after the 00 00 01 prefix) and the system stream ids, named
// once for the coder, the multiplexer, the stream scanners and the verifier.

#include <cstdint>

namespace zentrova {

inline constexpr uint32_t kStartCodePrefix = 0x000001;

// Video elementary stream.
inline constexpr uint8_t kPictureStartCode = 0x00;
inline constexpr uint8_t kUserDataStartCode = 0xB2;
inline constexpr uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr uint8_t kExtensionStartCode = 0xB5;
inline constexpr uint8_t kSequenceEndCode = 0xB7;
inline constexpr uint8_t kGroupStartCode = 0xB8;

// System (program) stream.
inline constexpr uint8_t kProgramEndCode = 0xB9;
inline constexpr uint8_t kPackStartCode = 0xBA;
inline constexpr uint8_t kSystemHeaderStartCode = 0xBB;
inline constexpr uint8_t kPrivateStream1Id = 0xBD;  // AC-3 and LPCM audio
inline constexpr uint8_t kPaddingStreamId = 0xBE;
inline constexpr uint8_t kPrivateStream2Id = 0xBF;
inline constexpr uint8_t kMpegAudioStreamId = 0xC0;
inline constexpr uint8_t kVideoStreamId = 0xE0;

// The whole 32-bit code as it stands in the stream: 00 00 01 xx.
constexpr uint32_t full_start_code(uint8_t code) {
    return (kStartCodePrefix << 8) | code;
}

}  // namespace zentrova
