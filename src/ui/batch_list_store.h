#pragma once

#include <string>

#include "ui/main_window.h"

namespace zentrova::ui {

// batchJobList.dat in the configuration folder ($ZENTROVA_CONFIG_DIR, else
// $XDG_CONFIG_HOME/zentrova, else ~/.config/zentrova).
std::string default_batch_list_path();

// Loads and saves the batch list at `path`.
BatchListStore batch_list_store(const std::string& path);

}  // namespace zentrova::ui
