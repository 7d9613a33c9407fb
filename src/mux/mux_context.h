#pragma once

#include "common/audio_output.h"
#include "common/encoding_settings.h"
#include "common/reporter.h"

namespace zentrova {

// What every multiplexer stage reads: the job's settings, the report channels and the
// stop request.
struct MuxContext {
    const EncodingSettings& settings;
    Reporter& reporter;
    const AbortFlag& abort;

    bool abort_requested() const { return abort.load(std::memory_order_relaxed) != 0; }
    bool mpeg2_family() const { return static_cast<int32_t>(settings.mux_system_type) >= 2; }
    // The audio stream is raw LPCM samples rather than MPEG audio or AC-3 frames.
    bool lpcm_audio() const { return writes_lpcm(settings.mux_system_type, settings.dvd_audio); }
};

}  // namespace zentrova
