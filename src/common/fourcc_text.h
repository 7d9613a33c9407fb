#pragma once

// Four-character codes (AVI chunk ids, compression codes) as text. The code's first
// character is its lowest byte, as the files store it.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zentrova {

// The four characters as they are ("XVID").
inline std::string fourcc_chars(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xff);
    return text;
}

// The code of four characters given as text ("XVID"): the inverse of fourcc_chars.
inline uint32_t fourcc_code(const char* text) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return code;
}

// The code with its letters in upper case, for comparing codes whatever their case.
inline uint32_t fourcc_upper(uint32_t code) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (8 * i));
        out |= static_cast<uint32_t>(std::toupper(c)) << (8 * i);
    }
    return out;
}

// For messages: "'XVID'", or "0x0000DEAD" when a byte is not printable.
inline std::string fourcc_printable(uint32_t code) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (8 * i));
        if (c < 0x20 || c > 0x7e) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
        text += static_cast<char>(c);
    }
    return text + "'";
}

}  // namespace zentrova
