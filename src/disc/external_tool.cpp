/*
 * Starts a program with fork and execvpe, with its standard output and standard error sharing one
 * pipe. It reads that pipe to end of file, then reaps the child and turns its exit into a status.
 * tool_failure turns a failed ToolRun into one message line from its status and its last output
 * lines.
 */
#include "disc/external_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace zentrova {

ToolRun run_tool(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
    ToolRun run;
    // No arguments, a failed pipe or a failed fork all return status -1 with no output.
    if (arguments.empty()) return run;
    // Everything the child needs is made before the fork: between fork and exec only
    // async-signal-safe calls are allowed (the window's process has threads).
    // The additions first: a name found twice takes its first value.
    std::vector<std::string> env_strings = environment;
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Copies give non-const buffers for argv, and they and env_strings must stay alive until exec.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return run;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return run;
    }
    // A failed exec leaves with 127, the status tool_failure reads as not installed.
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::dup2(pipe_ends[1], STDERR_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    char buffer[4096];
    // Reading to end of file before waiting keeps the child from blocking on a full pipe. End of
    // file needs every write end closed, hence the parent's close above.
    for (;;) {
        const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipe_ends[0]);
    int status = 0;
    // Retries only on EINTR; other errors leave status 0.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string tool_failure(const std::string& tool, const ToolRun& run) {
    if (run.status == 127) return tool + " is not installed (scripts/install-deps.sh)";
    // The last lines say why.
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::string tail;
    // Keeps the last three non-empty lines joined with " / ": of five lines, the third to fifth.
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        tail += (tail.empty() ? "" : " / ") + lines[i];
    return tool + " exited with status " + std::to_string(run.status) +
           (tail.empty() ? "" : ": " + tail);
}

}  // namespace zentrova
