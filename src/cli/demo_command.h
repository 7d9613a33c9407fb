#pragma once

namespace zentrova::cli {

// Runs a built-in two-job batch (MPEG-1 and DVD) through the driver and the three workers
// with stand-in engines, printing the transcript; returns the exit code.
int run_demo_command();

}  // namespace zentrova::cli
