#pragma once

// Inter-coded test inputs: MPEG-4 ASP made by xvidcore's encoder ('XVID', 'DIVX', 'DX50',
// 'FMP4', with B-frames and optionally packed) and H.264 made by OpenH264's encoder ('H264',
// 'X264', 'AVC1', start codes). The whole clip is coded at once, so every frame's chunk is
// the encoder's output in file order, delay slots left out and held pictures flushed at the
// end: as many chunks as frames.

#include <cstdint>
#include <vector>

#include "avigen/avi_desc.h"

namespace avigen {

bool is_mpeg4_code(uint32_t compression);
bool is_h264_code(uint32_t compression);

// Chunk n of the clip (cached per description: the writer asks for each chunk twice).
const std::vector<uint8_t>& inter_coded_chunk(const AviDesc& desc, uint32_t n);

}  // namespace avigen
