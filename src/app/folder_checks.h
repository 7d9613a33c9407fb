#pragma once

#include <string>

#include "app/option_view.h"

namespace zentrova {

enum FolderCheck : int {
    kFolderValid = 0,
    kFolderInvalid = 1,
    kFolderCannotCreate = 2,
    kFolderNotCreated = -1,  // the user declined to create a missing folder
};

// Checks an absolute folder path: "/" alone is valid; otherwise every component after the
// root must be non-empty, must not begin or end with a space, a tab or a dot, and must not
// hold any of " * : < > ? \ |. A trailing "/" makes an empty last component, so it is
// invalid. With `create`, every missing prefix is made as a folder and must exist
// afterwards. Returns kFolderValid, kFolderInvalid or kFolderCannotCreate.
int validate_folder(const std::string& path, bool create);

// The output folder check of OK and of the folder browser: an invalid folder is refused
// with a warning, a missing one is created after asking. 0 to go on, non-zero to stay.
int check_output_folder(const std::string& path, OptionView& view);

// The folder browser's start: the folder part of the output text without its trailing
// "/" ("/" itself for a file in the root, empty when the text names no folder).
std::string browse_start_folder(const std::string& output_text);
// The output text after a folder was chosen: the folder, a "/" unless it is the root, and
// the old file name.
std::string target_in_folder(const std::string& folder, const std::string& output_text);

}  // namespace zentrova
