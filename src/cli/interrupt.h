#pragma once

#include "common/reporter.h"

namespace zentrova::cli {

// Ctrl-C (and SIGTERM) as the Stop command: the first one sets the stop flag, so the
// running stage ends at its next check and the abort path removes its files; a second one
// ends the program at once. Call before any thread is started, so every thread inherits
// the blocked signals and only the watcher receives them.
void install_stop_on_interrupt(AbortFlag& abort_requested);

// True once an interrupt was received.
bool interrupted();

}  // namespace zentrova::cli
