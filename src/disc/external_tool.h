#pragma once

// Runs one of the disc tools (dvdauthor, genisoimage, isoinfo, vcdimager) as a child process
// without a shell, so file names need no quoting, and gathers what it prints.

#include <string>
#include <vector>

namespace zentrova {

struct ToolRun {
    int status = -1;     // exit status; 127 when the program could not be started
    std::string output;  // standard output and standard error together
};

// `environment` entries ("NAME=value") are added to the program's environment.
ToolRun run_tool(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {});

// "dvdauthor is not installed (scripts/install-deps.sh)" or "dvdauthor exited with status
// 2: LAST LINES", for a run that failed.
std::string tool_failure(const std::string& tool, const ToolRun& run);

}  // namespace zentrova
