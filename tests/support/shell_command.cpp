/*
 * Runs a shell command with standard error merged into standard output and collects everything it
 * prints. The status is the exit code, or -1 when popen fails or the command ends abnormally.
 */
#include "support/shell_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace zentrova {

CommandOutput run_command(const std::string& command) {
    CommandOutput out;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace zentrova
