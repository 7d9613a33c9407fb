#pragma once

// Fixtures of the video unit tests: settings as the presets make them, a reporter that
// keeps what it was told, and a whole encode of an avigen clip into a file.

#include <cstdint>
#include <string>
#include <vector>

#include "avigen/avi_desc.h"
#include "common/encoding_settings.h"
#include "common/reporter.h"

namespace zentrova::test {

class RecordingReporter final : public Reporter {
  public:
    void error(std::string_view text) override { errors.emplace_back(text); }
    void log(std::string_view text) override { logs.emplace_back(text); }
    void progress(int percent) override { progress_values.push_back(percent); }
    std::vector<std::string> errors;
    std::vector<std::string> logs;
    std::vector<int> progress_values;
};

// Settings of a video-only job of the given kind, as the per-system set-up fills them.
// mpeg2_slot: 1..7 of the MPEG-2 family (6 = DVD) when `system` is Mpeg2 or Dvd.
EncodingSettings preset_settings(SystemType system, int frame_rate_index, int bit_rate_kbps,
                                 bool vbr, float source_fps, int mpeg2_slot = 6);

// A fresh path in a per-process temporary folder.
std::string temp_path(const std::string& name);

std::vector<uint8_t> read_file(const std::string& path);

}  // namespace zentrova::test
