#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace zentrova {

// The folder part of a path ("." for a bare name).
std::string folder_of(const std::string& path);

// mkdir -p with mode 0700 for the folders it creates.
bool make_folders(const std::string& folder);

// Replaces the file's contents as one step: the bytes go to a temporary file in the same
// folder (mode 0600), which is flushed and renamed over `path`, so a crash or a full disk
// never leaves a half-written file. False with "what failed: system reason" in `reason`.
bool replace_file_contents(const std::string& path, std::span<const std::byte> data,
                           std::string& reason);

}  // namespace zentrova
