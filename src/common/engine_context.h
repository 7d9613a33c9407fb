#pragma once

#include "common/encoding_settings.h"
#include "common/reporter.h"

namespace zentrova {

// What an engine is built with: the shared settings, the report channels and the stop flag.
struct EngineContext {
    const EncodingSettings& settings;
    Reporter& reporter;
    const AbortFlag& abort_requested;
};

}  // namespace zentrova
