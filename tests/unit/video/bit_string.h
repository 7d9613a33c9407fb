#pragma once

// A bit writer for tests: collects the bits as a string of '0' and '1'.

#include <cstdint>
#include <string>

namespace zentrova::test {

struct BitString {
    std::string bits;
    void put_bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bits += ((value >> i) & 1u) ? '1' : '0';
    }
};

}  // namespace zentrova::test
