#pragma once

#include <string>

namespace zentrova::ui {

// What the Add and Edit flows find at a new target path.
enum class TargetFile {
    Missing,         // does not exist, and a test file could be created and removed
    ExistsWritable,  // exists and opens for writing (the user is asked before reuse)
    InUse,           // exists but cannot be opened for writing
    CannotCreate,    // does not exist and cannot be created
};

TargetFile check_target_file(const std::string& path);

}  // namespace zentrova::ui
