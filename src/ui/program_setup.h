#pragma once

#include "ui/main_window.h"

namespace zentrova::ui {

// What the program's window runs on: its engines, the source probe and the batch list
// in the configuration folder.
MainWindowSetup program_setup();

// The engines the window uses until the encoders are wired in: stand-ins that report
// progress and write placeholder files.
WindowEngineFactory stand_in_engines(int steps, int step_delay_ms);

}  // namespace zentrova::ui
