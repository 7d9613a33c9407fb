#pragma once

#include <iosfwd>
#include <string>

#include "common/preferences.h"

namespace zentrova::cli {

// `zentrova-cli probe FILE.avi`: checks that FILE is a usable source and describes it. The
// probe's log lines go to stdout; a refusal adds one line on stderr that names the file and
// the reason. Returns 0 for a usable source, 1 otherwise.
// Then, for `preset` (the Add default, mpeg1-auto, when empty), what the file would be:
// frame size, display aspect and why, frame rate and conversion, colour range; a source the
// preset cannot code is an error (exit 1).
int run_probe_command(const std::string& path, const std::string& preset, const Preferences& prefs);

// The same on the given streams (for tests).
int run_probe_command(const std::string& path, const std::string& preset, const Preferences& prefs,
                      std::ostream& out, std::ostream& err);

}  // namespace zentrova::cli
