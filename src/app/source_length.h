#pragma once

// A source whose headers announce more video frames than the file holds: a copy or capture
// that was cut short still opens and encodes what is there, and the user is told once.

#include <string>

namespace zentrova {

namespace avi {
class AviFile;
}

// Empty when the file holds every frame its headers announce; otherwise one line naming how
// many frames are there and how many were announced.
std::string missing_frames_reason(const avi::AviFile& file);

// The same for the AVI file at `path`; empty when it cannot be read as an AVI file at all.
std::string missing_frames_reason_of(const std::string& path);

}  // namespace zentrova
