/*
 * Sends the interrupt signals to one detached thread that waits for them with sigwait, in place of
 * asynchronous handlers, so the stop message and the flag are handled on an ordinary thread. The
 * atomic g_interrupted, shared with interrupted(), records whether a first signal has already
 * arrived.
 */
#include "cli/interrupt.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/temp_name.h"

namespace zentrova::cli {
namespace {
std::atomic<bool> g_interrupted{false};

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, signal_number);
    return set;
}
}  // namespace

bool interrupted() {
    return g_interrupted;
}

void block_interrupt_signals() {
    const sigset_t set = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_interrupts(AbortFlag& abort_requested) {
    std::thread([set = interrupt_signals(), &abort_requested] {
        for (;;) {
            int signal_number = 0;
            // A failed sigwait makes the thread wait again; the loop never ends.
            if (sigwait(&set, &signal_number) != 0) continue;
            // exchange returns the value from before the call, so only the second and later
            // signals take this branch; the first one sets the flag and goes on to request a stop.
            if (g_interrupted.exchange(true)) {
                // The engines may still be writing: their files go, then the process.
                remove_all_temp_files();
                // _Exit ends the process without running destructors or atexit handlers.
                std::_Exit(130);
            }
            std::fputs("\nzentrova-cli: stopping (press Ctrl-C again to quit at once)\n", stderr);
            abort_requested = 1;
        }
    }).detach();
}

}  // namespace zentrova::cli
