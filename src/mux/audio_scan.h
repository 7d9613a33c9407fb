#pragma once

#include <cstdint>
#include <string>

#include "mux/mux_context.h"
#include "mux/stream_info.h"

namespace zentrova {

// Cuts the audio elementary stream (MPEG audio or AC-3) into frames and writes one record
// per frame to a new units file at `units_path`; frame k is presented at its sample
// position plus `start_delay` (the first video PTS). The units file is removed on failure.
bool scan_audio(const MuxContext& context, const std::string& stream_path,
                const std::string& units_path, AudioStreamInfo& info, double start_delay,
                uint32_t& unit_count, uint64_t file_size);

}  // namespace zentrova
