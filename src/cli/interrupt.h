#pragma once

#include "common/reporter.h"

namespace zentrova::cli {

// Ctrl-C (and SIGTERM) as the Stop command: the first one sets the stop flag, so the
// running stage ends at its next check and the abort path removes its files; a second one
// ends the program at once.
//
// block_interrupt_signals() must run before any thread starts, so every thread inherits the
// blocked signals; watch_interrupts() then starts the one thread that receives them.
void block_interrupt_signals();
void watch_interrupts(AbortFlag& abort_requested);

// True once an interrupt was received.
bool interrupted();

}  // namespace zentrova::cli
