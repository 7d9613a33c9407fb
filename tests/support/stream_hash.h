#pragma once

// The 64-bit FNV-1a hash of a byte stream: what the stream-pinning tests compare, so that any
// change of an encoder's output shows.

#include <cstdint>
#include <vector>

namespace zentrova {

inline uint64_t stream_hash(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace zentrova
