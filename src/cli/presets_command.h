#pragma once

#include <iosfwd>

namespace zentrova::cli {

// `zentrova-cli presets`: a table of the presets by name and what each produces: kind of
// stream, frame size, frame rate, video bit rate (default and maximum) and audio rate.
void print_preset_table(std::ostream& out);

}  // namespace zentrova::cli
