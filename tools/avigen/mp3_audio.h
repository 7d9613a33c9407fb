#pragma once

// The clip's audio as an MP3 stream made by LAME (a test input: tests put it into an AVI
// file beside the video, as capture and conversion tools do).

#include <cstdint>
#include <vector>

#include "avigen/avi_desc.h"

namespace avigen {

// 16-bit mono or stereo audio of the description at `kbps`; empty when LAME refuses it.
std::vector<uint8_t> mp3_stream(const AviDesc& desc, int kbps);

}  // namespace avigen
