#pragma once

#include "common/reporter.h"

namespace zentrova::cli {

// SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGPIPE as the Stop command: the first one sets the
// stop flag, so the running stage ends at its next check and the abort path removes its
// files; a second one removes every temporary file of the process and ends it at once.
//
// block_interrupt_signals() must run before any thread starts, so every thread inherits the
// blocked signals; watch_interrupts() then starts the one thread that receives them. A
// SIGPIPE raised by a write to a closed pipe stays with the writing thread; that write
// fails with EPIPE instead, which the writer takes as Stop.
void block_interrupt_signals();
void watch_interrupts(AbortFlag& abort_requested);

// True once an interrupt was received.
bool interrupted();

}  // namespace zentrova::cli
