#pragma once

#include <iosfwd>
#include <string>

namespace zentrova::cli {

// `zentrova-cli verify FILE [--target dvd|vcd|mpeg1|mpeg2] [--json]`: the verifier's table
// (or JSON) on `out`. Returns 0 when every check passes, 1 when one fails, 2 for an unknown
// target.
int run_verify_command(const std::string& path, const std::string& target, bool json,
                       std::ostream& out, std::ostream& err);

}  // namespace zentrova::cli
