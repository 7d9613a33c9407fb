#pragma once

// A scratch folder for one test process: <temp>/<prefix>_<pid>, made on first use and
// removed with everything in it when the process ends, so runs of one process per test
// case leave nothing behind.

#include <filesystem>
#include <string>

namespace zentrova {

const std::filesystem::path& process_scratch_dir(const std::string& prefix);

}  // namespace zentrova
