#pragma once

#include <cstdint>
#include <string>

namespace zentrova::avi {

// A four-character code as it sits in the file: the first character is the lowest byte.
using FourCC = uint32_t;

constexpr FourCC make_fourcc(char a, char b, char c, char d) {
    return static_cast<FourCC>(static_cast<uint8_t>(a)) |
           static_cast<FourCC>(static_cast<uint8_t>(b)) << 8 |
           static_cast<FourCC>(static_cast<uint8_t>(c)) << 16 |
           static_cast<FourCC>(static_cast<uint8_t>(d)) << 24;
}

// make_fourcc from a four-letter literal: fourcc("vids").
constexpr FourCC fourcc(const char (&s)[5]) {
    return make_fourcc(s[0], s[1], s[2], s[3]);
}

// Printable form for messages: 'vids', or hexadecimal when a byte is not printable.
std::string fourcc_to_string(FourCC code);

}  // namespace zentrova::avi
