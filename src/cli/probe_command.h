#pragma once

#include <iosfwd>
#include <string>

namespace zentrova::cli {

// `zentrova-cli probe FILE.avi`: checks that FILE is a usable source and describes it. The
// probe's log lines go to stdout; a refusal adds one line on stderr that names the file and
// the reason. Returns 0 for a usable source, 1 otherwise.
int run_probe_command(const std::string& path);

// The same on the given streams (for tests).
int run_probe_command(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace zentrova::cli
