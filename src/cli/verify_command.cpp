/*
 * Runs the verify subcommand: it turns the target text into verifier rules, checks the file and
 * writes the report as a table or as JSON.
 */
#include "cli/verify_command.h"

#include <ostream>

#include "verify/stream_verifier.h"

namespace zentrova::cli {

int run_verify_command(const std::string& path, const std::string& target, bool json,
                       std::ostream& out, std::ostream& err) {
    // An empty target means no --target was given and checks against Any, so only a non-empty text
    // that parse_verify_target rejects stops here.
    const auto rules =
        target.empty() ? std::optional(VerifyTarget::Any) : parse_verify_target(target);
    if (!rules) {
        err << "zentrova-cli: unknown target \"" << target << "\" (dvd, vcd, mpeg1, mpeg2)\n";
        return 2;
    }
    const VerifyReport report = verify_file(path, *rules);
    out << (json ? verify_report_json(report) : verify_report_table(report));
    out.flush();
    return report.passed() ? 0 : 1;
}

}  // namespace zentrova::cli
