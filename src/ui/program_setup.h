#pragma once

#include "ui/main_window.h"

namespace zentrova::ui {

// What the program's window runs on: its engines, the source probe and the batch list
// in the configuration folder.
MainWindowSetup program_setup();

// The real encoders, the video encoder painting its preview into the window.
WindowEngineFactory real_engines_with_preview();

// Stand-ins that report progress and write placeholder files (demos and tests).
WindowEngineFactory stand_in_engines(int steps, int step_delay_ms);

}  // namespace zentrova::ui
