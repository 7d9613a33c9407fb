/*
 * Builds a probe that logs the source path with a could-not-open line and always reports failure.
 */
#include "ui/source_prober.h"

namespace zentrova::ui {

SourceProber source_prober() {
    return [](const std::string& path, ProbedSource&, Reporter& log) {
        log.log(" ");
        log.log("AVI file :");
        log.log("   " + path);
        log.log("    Could not open filename " + path + "!");
        return false;
    };
}

}  // namespace zentrova::ui
