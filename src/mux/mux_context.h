#pragma once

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
};

}  // namespace zentrova
