#pragma once

// avigen's writer: test AVI files from an AviDesc, on disk or in memory.
//
//   avigen::AviDesc d;
//   d.video = {.width = 352, .height = 240, .rate = 30000, .scale = 1001, .frames = 30};
//   d.audio.enabled = true;                       // 44.1 kHz 16-bit stereo tone
//   auto r = avigen::write_avi(d, "/tmp/clip.avi");
//   if (!r.ok) FAIL() << r.error;
//   // compare with avigen::frame_dib(d, n), avigen::pcm_bytes(d, start, count)

#include <cstdint>
#include <string>
#include <vector>

#include "avigen/avi_desc.h"
#include "avigen/test_content.h"

namespace avigen {

struct WriteResult {
    bool ok = false;
    std::string error;
    uint64_t file_size = 0;
    uint32_t riff_parts = 0;  // RIFF 'AVI ' plus 'AVIX' parts
};

WriteResult write_avi(const AviDesc& desc, const std::string& path);

// The same file in memory (junk_per_part is limited to 16 MiB here).
std::vector<uint8_t> build_avi(const AviDesc& desc, WriteResult* result = nullptr);

}  // namespace avigen
