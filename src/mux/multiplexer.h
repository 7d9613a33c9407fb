#pragma once

#include <functional>
#include <string>

#include "common/encoding_settings.h"
#include "common/engine.h"
#include "common/reporter.h"

namespace zentrova {

// The multiplexer worker's engine: its run scans the elementary streams the encoders left
// behind into units files and writes the job's system or program stream.
class Multiplexer final : public Engine {
  public:
    // Makes a fresh temporary file name from a prefix ("tmp_v", "tmp_a").
    using TempNameFunction = std::function<std::string(const std::string& prefix)>;

    Multiplexer(const EncodingSettings& settings, Reporter& reporter, const AbortFlag& abort,
                TempNameFunction make_temp_name);

    bool prepare() override { return true; }
    // Uses settings.mux_has_video and settings.mux_has_audio. An abort request ends it
    // early with success; the units files never outlive it.
    bool run() override;
    void stop() override {}

  private:
    const EncodingSettings& settings_;
    Reporter& reporter_;
    const AbortFlag& abort_;
    TempNameFunction make_temp_name_;
};

}  // namespace zentrova
