#pragma once

#include <cstdint>
#include <vector>

#include "audio/pcm_block_reader.h"

namespace zentrova::audio {

// Appends the first `frames` sample frames of `block` as DVD LPCM samples: 16-bit
// big-endian, left then right. A mono block (channel 0 only) is heard in both channels.
void append_lpcm(const PcmBlock& block, int frames, bool mono, std::vector<uint8_t>& out);

}  // namespace zentrova::audio
