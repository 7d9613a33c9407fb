#pragma once

#include "ui/main_window.h"

namespace zentrova::ui {

// The source probe the window uses: checks an AVI and describes it in the log pane.
SourceProber source_prober();

}  // namespace zentrova::ui
