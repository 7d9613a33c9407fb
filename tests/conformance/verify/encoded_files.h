#pragma once

// Files encoded as a user encodes them (`zentrova-cli encode`) from avigen sources, once per
// test process and kept for the suite's cases.

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::testing {

struct EncodeRecipe {
    std::string name;   // also the file name
    std::string flags;  // after `encode SRC -o OUT --yes`
    uint32_t width = 720, height = 576, rate = 25, scale = 1, frames = 50;
    bool audio = true;
};

// The encoded file's path; empty (with a test failure) when the encode failed.
std::string encoded_file(const EncodeRecipe& recipe);

std::vector<uint8_t> file_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The test process's scratch folder.
std::string verify_scratch_dir();

}  // namespace zentrova::testing
