#pragma once

#include "app/pipeline.h"

namespace zentrova {

// The real encoders: the video encoder opens the job's source, and the audio encoder reads
// the PCM of that same opened source; the multiplexer takes its units-file names from
// make_temp_name.
PipelineEngines make_real_engines(const EngineContext& context);

}  // namespace zentrova
